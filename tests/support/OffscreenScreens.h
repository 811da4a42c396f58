#pragma once

// The offscreen platform's screens as a test has them. They are the platform's, so they are set
// before the application starts, through the platform's JSON configuration.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// One screen larger than any window of the tests, which bounds no window's size or place.
inline const QByteArray kLargeOffscreenScreen = R"({"windowFrameMargins": true, "screens": [
    {"name": "large", "x": 0, "y": 0, "width": 2560, "height": 1600}]})";

// Runs the Qt Test object `Test` in an `Application` whose offscreen screens `screens` describes;
// 1 when they could not be set.
template <typename Test, typename Application>
int execOnOffscreenScreens(const QByteArray& screens, int argc, char* argv[]) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("screens.json")));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(screens) != screens.size()) {
        return 1;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
    Application application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
