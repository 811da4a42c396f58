// Device windows on X servers of the test's own keep the shape their content is laid out for, read
// as the server has them: dragged by a corner or an edge of their frame through XTEST, the window's
// size on the server is the size its widgets are laid out for, the picture keeps the device's
// aspect and the bottom strip's buttons act where they are drawn; a turn made while the window is
// maximised or full screen shapes the window as it comes back; full screen that nobody grants is no
// state. Under xfwm4 and openbox, and without a window manager: the test runs itself again on a
// server for each, with Qt's X platform.
#include "DisplayRuns.h"
#include "PlayingDevices.h"
#include "XFakeInput.h"
#include "XServerView.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/ControlButtonStrip.h"
#include "devicewindow/WindowGeometry.h"
#include "devicewindow/WindowGeometryController.h"

#include <QAbstractButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const char* const kOnOwnDisplay = "KX_DEVICE_WINDOW_SHAPE_ON_OWN_DISPLAY";
constexpr qint64 kDevice = 8101;
constexpr xcb_keysym_t kKeysymF11 = 0xffc8;
// A drag's first pixels, and how long each waits for the window manager to follow, in ms.
constexpr int kDragStartAtMost = 16;
constexpr int kFollowingWait = 50;

using Manager = VirtualDisplay::WindowManager;

const QSize kScreen(1600, 1000);
const QStringList kManagedFunctions{"aDraggedFrameLeavesTheWindowLaidOutForItsSize",
                                    "aTurnWhileMaximisedShapesTheWindowAsItComesBack"};
const QList<DisplayRun> kRuns{
    {kScreen, Manager::xfwm4, kManagedFunctions},
    {kScreen, Manager::openbox, kManagedFunctions},
    {kScreen, Manager::none, {"fullScreenNobodyGrantsIsNoState"}},
};

// Whether the picture keeps the device's aspect: its short side within a pixel of the one its
// long side gives.
bool keepsAspect(const AspectRatioWindowController* window) {
    const QSizeF video = window->mainView()->size();
    const double longSide = std::max(video.width(), video.height());
    const double shortSide = std::min(video.width(), video.height());
    const bool landscape = window->geometry().isLandscape();
    return !video.isEmpty() && (video.width() > video.height()) == landscape &&
           std::abs(shortSide - longSide * WindowGeometry::kPortraitRatio) <= 1;
}

// Where a frame is taken, as fractions of its width and height from its top-left corner: a corner
// two pixels inside (xfwm4 rounds its corners), or the middle of an edge on its outermost pixel
// (openbox's side borders are one pixel wide).
QPoint grabPointOf(const QRect& frame, const QPointF& at) {
    const auto atAnEnd = [](double fraction) { return fraction == 0 || fraction == 1; };
    const int inset = atAnEnd(at.x()) && atAnEnd(at.y()) ? 2 : 0;
    const auto along = [inset](int start, int length, double fraction) {
        return start + inset + int(std::lround(fraction * (length - 1 - 2 * inset)));
    };
    return {along(frame.left(), frame.width(), at.x()), along(frame.top(), frame.height(), at.y())};
}

}  // namespace

class DeviceWindowShapeOnXTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    ServerView m_server;
    XFakeInput m_x;

    // Shown, with its picture, framed where a window manager runs, and where the client last put
    // it.
    AspectRatioWindowController* openWindow(bool framed) {
        AspectRatioWindowController* window = PlayingDevices::openActive(kDevice);
        QWidget* shown = window ? window->window() : nullptr;
        const bool settled = shown && QTest::qWaitFor([&] {
                                 return framed ? m_server.hasSettled(shown)
                                               : m_server.insideOf(shown) == shown->geometry();
                             });
        return settled ? window : nullptr;
    }

    // The window's inside as the server has it, as the client has it, and its picture.
    QString shapeOf(const AspectRatioWindowController* window) const {
        const QWidget* shown = window->window();
        return describe(m_server.insideOf(shown).value_or(QRect())) +
               QStringLiteral(" on the server, ") + describe(shown->geometry()) +
               QStringLiteral(" for the client, picture ") +
               describe(window->mainView()->geometry());
    }

    // The resize over, the window is laid out for the size and place it has on the server, and
    // its picture keeps the device's aspect.
    bool laidOutForItsSize(const AspectRatioWindowController* window) const {
        const QWidget* shown = window->window();
        return !window->geometry().isWindowLiveResizing() &&
               m_server.insideOf(shown) == shown->geometry() && keepsAspect(window);
    }

    // Clicks ○ where the window draws it: the device is told once.
    bool homeActsWhereDrawn(AspectRatioWindowController* window) {
        const QAbstractButton* home =
            window->controlButtonController().controlButton(ControlButtonID::home);
        const std::optional<QRect> inside = m_server.insideOf(window->window());
        if (!home || !inside) {
            return false;
        }
        const int before = deviceKeys();
        m_x.click(inside->topLeft() + home->mapTo(window->window(), home->rect().center()));
        return QTest::qWaitFor([&] { return deviceKeys() == before + 1; });
    }

    static int deviceKeys() {
        simulated(kDevice)->drain();
        const QList<DeviceControl> controls = simulated(kDevice)->controls();
        return int(std::count_if(controls.cbegin(), controls.cend(), [](const DeviceControl& each) {
            return each.kind == DeviceControl::Kind::functionKey;
        }));
    }

    static void turn(AspectRatioWindowController* window) {
        window->controlButtonController().controlButton(ControlButtonID::rotation)->click();
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_server.isOpen() && m_x.isOpen());
        QVERIFY(m_devices.setUp());
    }

    void cleanup() {
        m_x.releaseButton();
        PlayingDevices::closeAll();
    }

    void cleanupTestCase() { PlayingDevices::tearDown(); }

    // A corner or an edge of the frame dragged through XTEST, outwards and inwards, at a mouse's
    // pace (the client answers each size while the window manager resizes) or all at once: once the
    // resize is over, the window's size on the server is the one its widgets are laid out for, the
    // picture keeps the device's aspect, and ○ acts where drawn.
    void aDraggedFrameLeavesTheWindowLaidOutForItsSize_data() {
        QTest::addColumn<QPointF>("grabbedAt");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("millisecondsApart");
        QTest::newRow("bottom-right outwards, 20 steps 15 ms apart")
            << QPointF(1, 1) << QPoint(40, 40) << 20 << 15;
        QTest::newRow("bottom-right outwards, 3 steps at once")
            << QPointF(1, 1) << QPoint(40, 40) << 3 << 0;
        QTest::newRow("bottom-right inwards, 8 steps 40 ms apart")
            << QPointF(1, 1) << QPoint(-60, -40) << 8 << 40;
        QTest::newRow("top-left outwards, 10 steps 15 ms apart")
            << QPointF(0, 0) << QPoint(-40, -30) << 10 << 15;
        QTest::newRow("bottom-left downwards, 5 steps 40 ms apart")
            << QPointF(0, 1) << QPoint(-10, 60) << 5 << 40;
        QTest::newRow("top-right inwards, 12 steps 5 ms apart")
            << QPointF(1, 0) << QPoint(-30, 40) << 12 << 5;
        QTest::newRow("right edge outwards, 10 steps 15 ms apart")
            << QPointF(1, 0.5) << QPoint(50, 0) << 10 << 15;
        QTest::newRow("bottom edge inwards, 6 steps 40 ms apart")
            << QPointF(0.5, 1) << QPoint(0, -50) << 6 << 40;
    }
    void aDraggedFrameLeavesTheWindowLaidOutForItsSize() {
        QFETCH(QPointF, grabbedAt);
        QFETCH(QPoint, by);
        QFETCH(int, steps);
        QFETCH(int, millisecondsApart);
        AspectRatioWindowController* window = openWindow(true);
        QVERIFY(window);
        QWidget* shown = window->window();
        const QSize before = shown->size();
        const QPoint grab = grabPointOf(*m_server.frameOf(shown), grabbedAt);
        m_x.movePointer(grab);
        // The window manager takes the press as it gives the window the keyboard.
        m_x.focus(XCB_NONE);
        m_x.pressButton();
        QTRY_COMPARE(m_server.focusedWindow(), xcb_window_t(shown->winId()));
        // A pixel at a time until the window manager follows: it takes the press, and the drag
        // past its threshold, at its own pace.
        const QPoint unit((by.x() > 0) - (by.x() < 0), (by.y() > 0) - (by.y() < 0));
        QPoint start = grab;
        bool resizing = false;
        for (int pixel = 1; pixel <= kDragStartAtMost && !resizing; ++pixel) {
            start = grab + unit * pixel;
            m_x.movePointer(start);
            resizing = QTest::qWaitFor([&] { return m_server.insideOf(shown)->size() != before; },
                                       kFollowingWait);
        }
        QVERIFY(resizing);
        for (int step = 1; step <= steps; ++step) {
            m_x.movePointer(start + (grab + by - start) * step / steps);
            // The pace of the hand: the client answers sizes meanwhile.
            if (millisecondsApart > 0) {
                QTest::qWait(millisecondsApart);
            }
        }
        m_x.releaseButton();

        QTRY_VERIFY2(laidOutForItsSize(window), qPrintable(shapeOf(window)));
        QVERIFY2(homeActsWhereDrawn(window), qPrintable(shapeOf(window)));
    }

    // Landscape, maximised or full screen, turned upright meanwhile, then back: the window comes
    // back upright, the shape of the device's picture, its bottom-left corner where it was. The
    // client asks for the state, or the window manager gives and takes it itself (its title bar, a
    // pager), which the client only hears.
    void aTurnWhileMaximisedShapesTheWindowAsItComesBack_data() {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::addColumn<bool>("byTheWindowManager");
        QTest::newRow("maximised") << Qt::WindowMaximized << false;
        QTest::newRow("full screen") << Qt::WindowFullScreen << false;
        QTest::newRow("maximised by the window manager") << Qt::WindowMaximized << true;
        QTest::newRow("full screen by the window manager") << Qt::WindowFullScreen << true;
    }
    void aTurnWhileMaximisedShapesTheWindowAsItComesBack() {
        QFETCH(Qt::WindowState, state);
        QFETCH(bool, byTheWindowManager);
        const auto setState = [&](QWidget* shown, bool given) {
            if (byTheWindowManager) {
                m_server.askState(shown, state, given);
            } else {
                shown->setWindowState(given ? state : Qt::WindowNoState);
            }
        };
        AspectRatioWindowController* window = openWindow(true);
        QVERIFY(window);
        QWidget* shown = window->window();
        turn(window);
        std::optional<QRect> windowed;
        QTRY_VERIFY2(m_server.hasSettled(shown) && (windowed = m_server.frameOf(shown)) &&
                         windowed->width() > windowed->height(),
                     qPrintable(shapeOf(window)));

        setState(shown, true);
        QTRY_VERIFY(m_server.hasState(shown, state) && window->geometry().isLetterboxed());
        turn(window);
        QVERIFY(!window->geometry().isLandscape());
        setState(shown, false);

        const QRect screen = m_server.screen();
        std::optional<QRect> frame;
        QTRY_VERIFY2(!m_server.hasState(shown, state) && m_server.hasSettled(shown) &&
                         (frame = m_server.frameOf(shown)) && frame->height() > frame->width() &&
                         keepsAspect(window),
                     qPrintable(shapeOf(window)));
        QVERIFY2(screen.contains(*frame), qPrintable(describe(*frame)));
        QCOMPARE(frame->bottomLeft(), windowed->bottomLeft());
    }

    // F11 asks for full screen, which nobody grants without a window manager: the window is not
    // full screen, so a turn gives it the device's landscape shape.
    void fullScreenNobodyGrantsIsNoState() {
        AspectRatioWindowController* window = openWindow(false);
        QVERIFY(window);
        QWidget* shown = window->window();
        const std::optional<xcb_keycode_t> f11 = m_x.keycodeOf(kKeysymF11);
        QVERIFY(f11);
        m_x.focus(xcb_window_t(shown->winId()));
        m_x.press(*f11);
        m_x.release(*f11);
        // Qt took the request.
        QTRY_VERIFY(shown->windowState() & Qt::WindowFullScreen);
        QVERIFY(!window->geometry().isLetterboxed());

        turn(window);
        QTRY_VERIFY2(m_server.insideOf(shown) == shown->geometry() &&
                         shown->width() > shown->height() && keepsAspect(window),
                     qPrintable(shapeOf(window)));
    }
};

// On first start the test brings up one X server for each window manager, and runs itself again
// there for that one's functions.
int main(int argc, char* argv[]) {
    return execOnDisplays<DeviceWindowShapeOnXTest>(argc, argv, kOnOwnDisplay, kRuns);
}

#include "tst_DeviceWindowShapeOnX.moc"
