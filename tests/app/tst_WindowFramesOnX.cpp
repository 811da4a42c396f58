// The client's windows on an X server of the test's own where a window manager (openbox, xfwm4)
// frames them: each frame as the server has it (the window's place on the root, widened by the
// frame the window manager tells) lies within the screen where the client places, bounds or
// resizes the window. Also under the tests' own window manager, which tells an absurd frame, leaves
// the question for a frame unanswered, or does what the client asks late. The test runs itself
// again on one server per screen size and window manager, with Qt's X platform.
#include "PlayingDevices.h"
#include "ShellTestSupport.h"
#include "WebContentTestSupport.h"
#include "XServerView.h"
#include "app/MainWindow.h"
#include "app/WebContentManager.h"
#include "app/WebViewController.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/WindowFrame.h"
#include "devicewindow/WindowGeometry.h"
#include "devicewindow/WindowGeometryController.h"
#include "foundation/settings/SettingsManager.h"
#include "web/CloudphoneMessageHandler.h"

#include "DisplayRuns.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace webtest;

namespace {

const char* const kOnOwnDisplay = "KX_WINDOW_FRAMES_ON_OWN_DISPLAY";

using Manager = VirtualDisplay::WindowManager;

// The screens the test functions run on: a larger monitor, a laptop's, a netbook's, under
// openbox; a netbook's under xfwm4; a full-HD one under the fake window manager that tells 5000 on
// each side, one under the fake one that does what it is asked late; one where the test brings
// its own window manager.
const QList<DisplayRun> kRuns{
    {{1600, 1000},
     Manager::openbox,
     {"tiledWindowsOfABatchOpen", "mainWindowWithinItsScreen", "deviceWindowWithinItsScreen",
      "maximisedDeviceWindowKeepsItsAspect"}},
    {{1366, 768}, Manager::openbox, {"mainWindowWithinItsScreen"}},
    {{1024, 600},
     Manager::openbox,
     {"mainWindowWithinItsScreen", "deviceWindowWithinItsScreen",
      "resizedDeviceWindowWithinItsScreen"}},
    {{1024, 600},
     Manager::xfwm4,
     {"mainWindowWithinItsScreen", "deviceWindowWithinItsScreen",
      "resizedDeviceWindowWithinItsScreen", "maximisedDeviceWindowKeepsItsAspect"}},
    {{1920, 1080}, Manager::fake, {"absurdFrameIsNotTaken"}},
    {VirtualDisplay::kDefaultScreen,
     Manager::fake,
     {"aLateNoticeMovesNoTurnedWindowBack"},
     VirtualDisplay::Fake::late},
    {VirtualDisplay::kDefaultScreen, Manager::none, {"unansweredWindowManagerIsAskedOnce"}},
};

}  // namespace

class WindowFramesOnXTest : public QObject {
    Q_OBJECT

    ServerView m_server;
    PlayingDevices m_devices;
    std::unique_ptr<CloudphoneMessageHandler> m_handler;

    // The windows' frames once each is framed and where the client last put it; none when that
    // does not come in time.
    std::optional<QList<QRect>> settledFrames(const QList<QWidget*>& windows) const {
        const bool settled = QTest::qWaitFor([&] {
            return std::all_of(windows.begin(), windows.end(),
                               [&](QWidget* window) { return m_server.hasSettled(window); });
        });
        if (!settled) {
            return std::nullopt;
        }
        QList<QRect> frames;
        for (QWidget* window : windows) {
            frames.append(*m_server.frameOf(window));
        }
        return frames;
    }

    // The window's frame once it has settled where `wanted` holds of it; none when that does not
    // come in time.
    std::optional<QRect> settledFrameWhere(QWidget* window,
                                           const std::function<bool(const QRect&)>& wanted) const {
        std::optional<QRect> frame;
        const bool settled = QTest::qWaitFor([&] {
            frame = m_server.hasSettled(window) ? m_server.frameOf(window) : std::nullopt;
            return frame && wanted(*frame);
        });
        return settled ? frame : std::nullopt;
    }

    // The frame the client asked for last: its inside as the client has it, and its frame.
    static QRect askedFrame(QWidget* window) {
        return window->geometry().marginsAdded(WindowFrame::of(window).margins());
    }

    // The window's frame as the server has it and its inside as the client believes it.
    QString whereIs(const QWidget* window) const {
        return describe(m_server.frameOf(window).value_or(QRect())) +
               QStringLiteral(" on the server, inside ") + describe(window->geometry()) +
               QStringLiteral(" for the client");
    }

    static QString outside(const QList<QRect>& frames, const QRect& screen) {
        QStringList described;
        for (const QRect& frame : frames) {
            if (!screen.contains(frame)) {
                described << describe(frame);
            }
        }
        return described.isEmpty() ? QString()
                                   : described.join(QStringLiteral(", ")) +
                                         QStringLiteral(" not within ") + describe(screen);
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_server.isOpen());
        QVERIFY(m_devices.setUp());
        m_handler = std::make_unique<CloudphoneMessageHandler>(
            CloudphoneMessageHandler::Environment::shared());
    }

    void cleanup() {
        PlayingDevices::closeAll();
        SettingsManager::shared().set(std::nullopt, SettingKey::cloudphoneSize);
        WindowFrame::setAnswerLimit(WindowFrame::kAnswerLimit);
    }

    void cleanupTestCase() {
        m_handler.reset();
        PlayingDevices::tearDown();
    }

    // 全选, then 打开所选: the page opens four devices and tiles their windows in a row from
    // the screen's top-left corner, frame beside frame.
    void tiledWindowsOfABatchOpen() {
        const QList<qint64> ids{9101, 9102, 9103, 9104};
        QJsonArray devices;
        for (const qint64 id : ids) {
            QVERIFY(PlayingDevices::add(id));
            devices.append(
                QJsonObject{{"deviceid", id}, {"devicename", QStringLiteral("T%1").arg(id)}});
        }
        m_handler->handle({QStringLiteral("more-cloudphone-open"), std::nullopt,
                           QJsonObject{{"deviceArr", devices}}});
        QTRY_COMPARE(WindowManager::shared().windows().size(), ids.size());
        QList<QWidget*> windows;
        for (const AspectRatioWindowController* controller : WindowManager::shared().windows()) {
            windows.append(controller->window());
        }
        const std::optional<QList<QRect>> frames = settledFrames(windows);
        QVERIFY(frames);
        const QRect screen = m_server.screen();
        QVERIFY2(outside(*frames, screen).isEmpty(), qPrintable(outside(*frames, screen)));
        for (qsizetype one = 0; one < frames->size(); ++one) {
            for (qsizetype other = one + 1; other < frames->size(); ++other) {
                QVERIFY2(!frames->at(one).intersects(frames->at(other)),
                         qPrintable(describe(frames->at(one)) + QStringLiteral(" overlaps ") +
                                    describe(frames->at(other))));
            }
        }
        // A row from the screen's top-left corner, frame beside frame.
        QPoint next = screen.topLeft();
        for (const QRect& frame : *frames) {
            QCOMPARE(frame.topLeft(), next);
            next = frame.topRight() + QPoint(1, 0);
        }
    }

    // The main window at 1425x840 where its frame fits the screen, else as large as fits;
    // centred. Where the window manager's answer comes after the window was shown, the window is
    // put right as it tells the frame.
    void mainWindowWithinItsScreen_data() {
        QTest::addColumn<bool>("lateAnswer");
        QTest::newRow("answered in time") << false;
        QTest::newRow("answered late") << true;
    }
    void mainWindowWithinItsScreen() {
        QFETCH(bool, lateAnswer);
        if (lateAnswer) {
            WindowFrame::setAnswerLimit(std::chrono::milliseconds(0));
        }
        Sandbox sandbox;
        WebContentManager manager(sandbox.options());
        MainWindow window(
            {}, new WebViewController([](QWidget* parent) { return new RecordingWebView(parent); },
                                      &manager));
        window.show();
        const std::optional<QList<QRect>> frames = settledFrames({&window});
        QVERIFY(frames);
        const QRect screen = m_server.screen();
        QVERIFY2(outside(*frames, screen).isEmpty(), qPrintable(outside(*frames, screen)));
        const QRect frame = frames->first();
        QCOMPARE_LE(std::abs((frame.left() - screen.left()) - (screen.right() - frame.right())), 1);
        QCOMPARE_LE(std::abs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())), 1);
        const QSize room = screen.size() - (frame.size() - window.size());
        QCOMPARE(window.size(), WebViewController::kWindowSize.boundedTo(room));
    }

    // A new device window at its video's size where its frame fits the screen, else shrunk
    // with its video's aspect until it does, the second window as the first. Where the window
    // manager's answer comes late, the first window is put right as it tells the frame, and the
    // second takes the first one's frame; one opened at once after the first, while the window
    // manager frames the first, ends the same.
    void deviceWindowWithinItsScreen_data() {
        QTest::addColumn<std::optional<int>>("sizeSetting");
        QTest::addColumn<int>("windows");
        QTest::addColumn<bool>("lateAnswer");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("built-in size") << std::optional<int>() << 1 << false << false;
        QTest::newRow("built-in size, second window")
            << std::optional<int>() << 2 << false << false;
        QTest::newRow("cloudphone-size 700") << std::optional<int>(700) << 1 << false << false;
        QTest::newRow("built-in size, answered late") << std::optional<int>() << 1 << true << false;
        QTest::newRow("second window, answered late") << std::optional<int>() << 2 << true << false;
        QTest::newRow("second window at once, answered late")
            << std::optional<int>() << 2 << true << true;
    }
    void deviceWindowWithinItsScreen() {
        QFETCH(std::optional<int>, sizeSetting);
        QFETCH(int, windows);
        QFETCH(bool, lateAnswer);
        QFETCH(bool, atOnce);
        if (lateAnswer) {
            WindowFrame::setAnswerLimit(std::chrono::milliseconds(0));
        }
        if (sizeSetting) {
            SettingsManager::shared().set(QString::number(*sizeSetting),
                                          SettingKey::cloudphoneSize);
        }
        QList<AspectRatioWindowController*> opened;
        for (qint64 id = 9201; id < 9201 + windows; ++id) {
            QVERIFY(communicator().isDeviceAdded(QString::number(id)) || PlayingDevices::add(id));
            const bool afterTheFirstIsFramed = !opened.isEmpty() && !atOnce;
            if (afterTheFirstIsFramed) {
                QTRY_VERIFY(m_server.extentsOf(opened.first()->window()));
            }
            AspectRatioWindowController* window =
                WindowManager::shared().openWindow(id, QStringLiteral("P%1").arg(id));
            if (afterTheFirstIsFramed) {
                // Shown, not yet framed: the window manager's answer, else the first one's frame.
                QCOMPARE(WindowFrame::of(window->window()).margins(),
                         m_server.extentsOf(opened.first()->window()));
            }
            // At once: the next window follows before anything else comes round.
            QVERIFY(atOnce || PlayingDevices::waitForFirstFrame(window));
            opened.append(window);
        }
        const QRect screen = m_server.screen();
        for (AspectRatioWindowController* window : opened) {
            // Settled within the screen: a window manager's late word on an earlier request can
            // have the client agree for a moment with the server on a place it is leaving.
            const std::optional<QRect> settled = settledFrameWhere(
                window->window(), [&](const QRect& frame) { return screen.contains(frame); });
            QVERIFY2(settled, qPrintable(whereIs(window->window())));
            const QRect frame = *settled;
            // The video as the window lays it out, which may come after the window's last size.
            QString wrongVideo;
            const auto videoWithinFrame = [&] {
                const QSizeF video = window->mainView()->size();
                // The frame around the video: strips, toolbar, title bar and borders; the size
                // setting leaves out the window manager's title bar and borders.
                const QSizeF around = QSizeF(frame.size()) - video;
                const int borders = frame.width() - window->window()->width();
                const double fullWidth = sizeSetting ? *sizeSetting + borders - around.width()
                                                     : WindowGeometry::kDefaultVideoWidth;
                const QSizeF full(fullWidth, fullWidth / WindowGeometry::kPortraitRatio);
                const QSizeF fullFrame = full + around;
                wrongVideo = QStringLiteral("video %1x%2, full %3x%4 in a frame of %5")
                                 .arg(video.width())
                                 .arg(video.height())
                                 .arg(full.width())
                                 .arg(full.height())
                                 .arg(describe(frame));
                if (fullFrame.width() <= screen.width() && fullFrame.height() <= screen.height()) {
                    return qAbs(video.width() - full.width()) <= 1 &&
                           qAbs(video.height() - full.height()) <= 1;
                }
                // As large as fits.
                return frame.height() >= screen.height() - 1 || frame.width() >= screen.width() - 1;
            };
            QTRY_VERIFY2(videoWithinFrame(), qPrintable(wrongVideo));
        }
    }

    // A device window the client resizes where it stands against an edge of the screen: turned or
    // widened by the key-mapping panel, it keeps its bottom-left corner unless its frame would
    // leave the screen, and then moves by the least distance that brings it inside, along that
    // edge. The client asks for that frame itself; a window manager that put it right instead
    // (openbox mostly does) may leave the client believing it elsewhere.
    void resizedDeviceWindowWithinItsScreen_data() {
        QTest::addColumn<bool>("landscapeFirst");
        QTest::addColumn<Qt::Edge>("edge");
        QTest::addColumn<ControlButtonID>("button");
        QTest::newRow("turned at the right edge")
            << false << Qt::RightEdge << ControlButtonID::rotation;
        QTest::newRow("panel opened at the right edge")
            << false << Qt::RightEdge << ControlButtonID::keyboardMapping;
        QTest::newRow("turned back at the top edge")
            << true << Qt::TopEdge << ControlButtonID::rotation;
    }
    void resizedDeviceWindowWithinItsScreen() {
        QFETCH(bool, landscapeFirst);
        QFETCH(Qt::Edge, edge);
        QFETCH(ControlButtonID, button);
        AspectRatioWindowController* window = PlayingDevices::openActive(9301);
        QVERIFY(window);
        const ControlButtonController& buttons = window->controlButtonController();
        if (landscapeFirst) {
            buttons.controlButton(ControlButtonID::rotation)->click();
        }
        const std::optional<QRect> placed = settledFrameWhere(
            window->window(),
            [&](const QRect& frame) { return (frame.width() > frame.height()) == landscapeFirst; });
        QVERIFY(placed);
        const QRect screen = m_server.screen();
        const QPoint against = edge == Qt::RightEdge
                                   ? QPoint(screen.right() + 1 - placed->width(), placed->top())
                                   : QPoint(placed->left(), screen.top());
        // Placed by the client, as it tiles windows: after its earlier requests, which a window
        // manager applies in order (a move through it could come before some of those), and as
        // the place any later step of its placement keeps.
        window->geometry().placeFrame([against](const QSizeF&) { return QPointF(against); });
        const QRect placedThere = askedFrame(window->window());
        QCOMPARE(placedThere.topLeft(), against);
        // The server and the client agree on that frame, whatever the window manager told of the
        // client's earlier requests meanwhile.
        const std::optional<QRect> moved = settledFrameWhere(
            window->window(), [&](const QRect& frame) { return frame == placedThere; });
        QVERIFY2(moved, qPrintable(whereIs(window->window())));

        // The frame the client asks for, before the window manager could put anything right,
        // and then where the window manager puts it.
        buttons.controlButton(button)->click();
        const QRect asked = askedFrame(window->window());
        QVERIFY(asked.size() != moved->size());
        QVERIFY2(screen.contains(asked), qPrintable(describe(asked)));
        if (edge == Qt::RightEdge) {
            QCOMPARE(asked.right(), screen.right());
            QCOMPARE(asked.bottom(), moved->bottom());
        } else {
            QCOMPARE(asked.top(), screen.top());
            QCOMPARE(asked.left(), moved->left());
        }
        QVERIFY2(
            settledFrameWhere(window->window(), [&](const QRect& frame) { return frame == asked; }),
            qPrintable(whereIs(window->window()) + QStringLiteral(", asked ") + describe(asked)));
    }

    // Maximised by the window manager, a device window shows the picture at its aspect, as large
    // as fits, as full screen does; a turn changes the picture's shape, not the window's size, and
    // leaving the state gives the window its size again.
    void maximisedDeviceWindowKeepsItsAspect_data() {
        QTest::addColumn<bool>("turned");
        QTest::newRow("portrait") << false;
        QTest::newRow("turned while maximised") << true;
    }
    void maximisedDeviceWindowKeepsItsAspect() {
        QFETCH(bool, turned);
        AspectRatioWindowController* window = PlayingDevices::openActive(9401);
        QVERIFY(window);
        QVERIFY(settledFrames({window->window()}));
        const QSize windowed = window->window()->size();
        window->window()->showMaximized();
        QVERIFY(settledFrameWhere(window->window(), [&](const QRect& frame) {
            return window->window()->isMaximized() && frame == m_server.screen();
        }));
        const QSize maximised = window->window()->size();
        if (turned) {
            window->controlButtonController().controlButton(ControlButtonID::rotation)->click();
            QVERIFY(window->geometry().isLandscape());
        }
        const double aspect = turned ? 16.0 / 9 : 9.0 / 16;
        QString shown;
        const auto letterboxed = [&] {
            const QRect video = window->mainView()->geometry();
            const QRect room = window->mainViewportContainer()->rect();
            shown = describe(video) + QStringLiteral(" in ") + describe(room);
            return !video.isEmpty() && room.contains(video) &&
                   qAbs(double(video.width()) / video.height() / aspect - 1) <= 0.01 &&
                   (video.width() >= room.width() - 1 || video.height() >= room.height() - 1);
        };
        QTRY_VERIFY2(letterboxed(), qPrintable(shown));
        QCOMPARE(window->window()->size(), maximised);
        if (!turned) {
            window->window()->showNormal();
            QTRY_COMPARE(window->window()->size(), windowed);
            QTRY_COMPARE(window->mainView()->geometry(), window->mainViewportContainer()->rect());
        }
    }

    // A window manager that does what the client asks of a window's place 300 ms late, and so
    // tells a place the client asked for after the client asked for the next one: turned then,
    // the window keeps its bottom-left corner where the client last put it.
    void aLateNoticeMovesNoTurnedWindowBack() {
        AspectRatioWindowController* window = PlayingDevices::openActive(9701);
        QVERIFY(window);
        QWidget* shown = window->window();
        QVERIFY(settledFrames({shown}));
        const QPoint first = m_server.screen().topLeft() + QPoint(40, 40);
        const QPoint last = m_server.screen().topLeft() + QPoint(240, 80);
        window->geometry().placeFrame([first](const QSizeF&) { return QPointF(first); });
        window->geometry().placeFrame([last](const QSizeF&) { return QPointF(last); });
        const QRect placed = askedFrame(shown);
        QCOMPARE(placed.topLeft(), last);
        // The window manager tells the first place late.
        QTRY_COMPARE(askedFrame(shown).topLeft(), first);

        window->controlButtonController().controlButton(ControlButtonID::rotation)->click();
        const std::optional<QRect> turned = settledFrameWhere(
            shown, [&](const QRect& frame) { return frame.width() > frame.height(); });
        QVERIFY2(turned, qPrintable(whereIs(shown)));
        QVERIFY2(m_server.screen().contains(*turned), qPrintable(describe(*turned)));
        QCOMPARE(turned->bottomLeft(), placed.bottomLeft());
    }

    // A window manager that tells 5000 on each side: no frame is taken (Qt's, the same, neither),
    // and the window's inside lies centred on the screen.
    void absurdFrameIsNotTaken_data() {
        QTest::addColumn<bool>("deviceWindow");
        QTest::newRow("main window") << false;
        QTest::newRow("device window") << true;
    }
    void absurdFrameIsNotTaken() {
        QFETCH(bool, deviceWindow);
        Sandbox sandbox;
        WebContentManager manager(sandbox.options());
        std::unique_ptr<MainWindow> mainWindow;
        QWidget* window = nullptr;
        if (deviceWindow) {
            AspectRatioWindowController* device = PlayingDevices::open(9501);
            QVERIFY(device);
            window = device->window();
        } else {
            mainWindow = std::make_unique<MainWindow>(
                MainWindow::Actions{},
                new WebViewController([](QWidget* parent) { return new RecordingWebView(parent); },
                                      &manager));
            mainWindow->show();
            window = mainWindow.get();
        }
        QVERIFY(settledFrames({window}));
        const QRect screen = m_server.screen();
        const QRect inside = *m_server.insideOf(window);
        QVERIFY2(screen.contains(inside), qPrintable(describe(inside)));
        QCOMPARE(m_server.extentsOf(window), QMargins(5000, 5000, 5000, 5000));
        QCOMPARE(WindowFrame::of(window).margins(), QMargins());
        QCOMPARE_LE(std::abs((inside.left() - screen.left()) - (screen.right() - inside.right())),
                    1);
        QCOMPARE_LE(std::abs((inside.top() - screen.top()) - (screen.bottom() - inside.bottom())),
                    1);
    }

    // A window manager that never answers the question for a frame is asked it once: the next
    // window neither asks nor waits, and lies within the screen all the same. Another window
    // manager in its place is asked.
    void unansweredWindowManagerIsAskedOnce() {
        WindowManagerProcess silent;
        QVERIFY(silent.start(qEnvironmentVariable("DISPLAY"), WindowManagerProcess::Program::fake,
                             WindowManagerProcess::Fake::silent));
        FrameQuestions questions;
        QVERIFY(questions.isOpen());
        AspectRatioWindowController* first = PlayingDevices::open(9601);
        QVERIFY(first);
        QTRY_COMPARE(questions.count(), 1);
        AspectRatioWindowController* second = PlayingDevices::open(9602);
        QVERIFY(second);
        const std::optional<QList<QRect>> frames =
            settledFrames({first->window(), second->window()});
        QVERIFY(frames);
        QVERIFY2(outside(*frames, m_server.screen()).isEmpty(),
                 qPrintable(outside(*frames, m_server.screen())));
        QCOMPARE(questions.count(), 1);

        QVERIFY(silent.restart());
        QVERIFY(PlayingDevices::open(9603));
        QTRY_COMPARE(questions.count(), 2);
    }
};

// On first start the test brings up one X server per screen size and window manager, and runs
// itself again there for the functions of that screen.
int main(int argc, char* argv[]) {
    return execOnDisplays<WindowFramesOnXTest>(argc, argv, kOnOwnDisplay, kRuns);
}

#include "tst_WindowFramesOnX.moc"
