// The client's windows on an X server of the test's own where a window manager (openbox) frames
// them: each frame as the server has it (the window's place on the root, widened by the frame the
// window manager tells) lies within the screen where the client places or bounds the window. The
// test runs itself again on one server per screen size, with Qt's X platform.
#include "PlayingDevices.h"
#include "ShellTestSupport.h"
#include "WebContentTestSupport.h"
#include "app/MainWindow.h"
#include "app/WebContentManager.h"
#include "app/WebViewController.h"
#include "devicewindow/WindowFrame.h"
#include "devicewindow/WindowGeometry.h"
#include "foundation/settings/SettingsManager.h"
#include "web/CloudphoneMessageHandler.h"

#include "DisplayServers.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

using namespace webtest;

namespace {

const char* const kOnOwnDisplay = "KX_WINDOW_FRAMES_ON_OWN_DISPLAY";

// The screens the test functions run on: a larger monitor, a laptop's, a netbook's.
struct Run {
    QSize screen;
    QStringList functions;
};
const QList<Run> kRuns{
    {{1600, 1000},
     {"tiledWindowsOfABatchOpen", "mainWindowWithinItsScreen", "deviceWindowWithinItsScreen"}},
    {{1366, 768}, {"mainWindowWithinItsScreen"}},
    {{1024, 600}, {"deviceWindowWithinItsScreen"}},
};

QString describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// The test's own connection to the X server, which reads windows as the server has them, not as
// the client believes them to be.
class ServerView {
public:
    ServerView() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (isOpen()) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            const char name[] = "_NET_FRAME_EXTENTS";
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
            m_frameExtents = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(atom);
        }
    }
    ~ServerView() { xcb_disconnect(m_connection); }
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    QRect screen() const { return geometry(m_root).value_or(QRect()); }

    // The window's frame once the window manager framed the shown window: its inside on the
    // root, widened by its _NET_FRAME_EXTENTS.
    std::optional<QRect> frameOf(const QWidget* window) const {
        const std::optional<QRect> inside = insideOf(window);
        const std::optional<QMargins> frame = extentsOf(xcb_window_t(window->winId()));
        if (!inside || !frame) {
            return std::nullopt;
        }
        return inside->marginsAdded(*frame);
    }

    // Framed, the client told so, and where the client last put it: the server has done what
    // the client asked.
    bool hasSettled(QWidget* window) const {
        return frameOf(window) && WindowFrame::of(window).isFramed() &&
               insideOf(window) == window->geometry();
    }

    // Left, right, top, bottom, as the window manager tells them; none before it framed it.
    std::optional<QMargins> extentsOf(const QWidget* window) const {
        return extentsOf(xcb_window_t(window->winId()));
    }

private:
    std::optional<QRect> insideOf(const QWidget* window) const {
        const auto id = xcb_window_t(window->winId());
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, id), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        const std::optional<QRect> own = geometry(id);
        if (!viewable || !own) {
            return std::nullopt;
        }
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr);
        if (!place) {
            return std::nullopt;
        }
        const QRect inside(place->dst_x, place->dst_y, own->width(), own->height());
        std::free(place);
        return inside;
    }

    std::optional<QRect> geometry(xcb_window_t window) const {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!reply) {
            return std::nullopt;
        }
        const QRect rect(reply->x, reply->y, reply->width, reply->height);
        std::free(reply);
        return rect;
    }

    std::optional<QMargins> extentsOf(xcb_window_t window) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        std::optional<QMargins> extents;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            extents = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::free(reply);
        return extents;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_frameExtents = XCB_ATOM_NONE;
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
    // second takes the first one's frame.
    void deviceWindowWithinItsScreen_data() {
        QTest::addColumn<std::optional<int>>("sizeSetting");
        QTest::addColumn<int>("windows");
        QTest::addColumn<bool>("lateAnswer");
        QTest::newRow("built-in size") << std::optional<int>() << 1 << false;
        QTest::newRow("built-in size, second window") << std::optional<int>() << 2 << false;
        QTest::newRow("cloudphone-size 700") << std::optional<int>(700) << 1 << false;
        QTest::newRow("built-in size, answered late") << std::optional<int>() << 1 << true;
        QTest::newRow("second window, answered late") << std::optional<int>() << 2 << true;
    }
    void deviceWindowWithinItsScreen() {
        QFETCH(std::optional<int>, sizeSetting);
        QFETCH(int, windows);
        QFETCH(bool, lateAnswer);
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
            AspectRatioWindowController* window =
                WindowManager::shared().openWindow(id, QStringLiteral("P%1").arg(id));
            if (!opened.isEmpty()) {
                // Shown, not yet framed: the window manager's answer, else the first one's frame.
                QCOMPARE(WindowFrame::of(window->window()).margins(),
                         m_server.extentsOf(opened.first()->window()));
            }
            QVERIFY(PlayingDevices::waitForFirstFrame(window));
            opened.append(window);
        }
        const QRect screen = m_server.screen();
        for (AspectRatioWindowController* window : opened) {
            const std::optional<QList<QRect>> frames = settledFrames({window->window()});
            QVERIFY(frames);
            QVERIFY2(outside(*frames, screen).isEmpty(), qPrintable(outside(*frames, screen)));
            const QRect frame = frames->first();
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
};

// On first start the test brings up one X server per screen size, each with openbox, and runs
// itself again there for the functions of that screen.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kOnOwnDisplay)) {
        QApplication application(argc, argv);
        WindowFramesOnXTest test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication application(argc, argv);
    int failed = 0;
    for (const Run& run : kRuns) {
        const VirtualDisplay display(VirtualDisplay::Company::keptByTheTest, run.screen,
                                     VirtualDisplay::WindowManager::openbox);
        if (!display.name()) {
            qCritical("no X server with openbox of the test's own (are Xvfb and openbox there?)");
            return 1;
        }
        std::printf("On a %dx%d screen:\n", run.screen.width(), run.screen.height());
        std::fflush(stdout);
        failed += runAgainOnXDisplay(*display.name(), kOnOwnDisplay,
                                     application.arguments().mid(1) + run.functions);
    }
    return failed;
}

#include "tst_WindowFramesOnX.moc"
