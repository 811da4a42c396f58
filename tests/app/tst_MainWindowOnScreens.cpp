// The main window as it first opens on screens of several sizes, side by side on one offscreen
// desktop: within its screen's free area and centred there, at its full size where that fits.
#include "OffscreenScreens.h"
#include "ShellTestSupport.h"
#include "WebContentTestSupport.h"
#include "app/MainWindow.h"
#include "app/WebContentManager.h"
#include "app/WebViewController.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace webtest;

namespace {

// Screens as a laptop, an old monitor (xvfb-run's default), a larger one and a netbook have them.
const QByteArray kScreens = R"({"windowFrameMargins": true, "screens": [
    {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768},
    {"name": "square", "x": 1366, "y": 0, "width": 1280, "height": 1024},
    {"name": "wide", "x": 2646, "y": 0, "width": 1920, "height": 1080},
    {"name": "netbook", "x": 4566, "y": 0, "width": 1024, "height": 600}]})";

}  // namespace

class MainWindowOnScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The offscreen platform's borders are 2 pixels on each side.
    void opensWithinItsScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << "laptop" << QSize(1362, 764);
        QTest::newRow("1280x1024") << "square" << QSize(1276, 840);
        QTest::newRow("1920x1080") << "wide" << WebViewController::kWindowSize;
        // The minimum of 800x600 is the frame's.
        QTest::newRow("1024x600") << "netbook" << QSize(1020, 596);
    }
    void opensWithinItsScreen() {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        const QList<QScreen*> screens = QGuiApplication::screens();
        const auto found = std::find_if(screens.begin(), screens.end(),
                                        [&screen](QScreen* one) { return one->name() == screen; });
        QVERIFY(found != screens.end());
        Sandbox sandbox;
        WebContentManager manager(sandbox.options());
        MainWindow window(
            {}, new WebViewController([](QWidget* parent) { return new RecordingWebView(parent); },
                                      &manager));
        window.move((*found)->geometry().topLeft());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.size(), size);
        const QRect area = (*found)->availableGeometry();
        const QRect frame = window.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        QCOMPARE_LE(std::abs((frame.left() - area.left()) - (area.right() - frame.right())), 1);
        QCOMPARE_LE(std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())), 1);
    }
};

int main(int argc, char* argv[]) {
    return execOnOffscreenScreens<MainWindowOnScreensTest, QApplication>(kScreens, argc, argv);
}

#include "tst_MainWindowOnScreens.moc"
