/*
 * Qt Test suite for how a device window sizes its video: the initial width taken from the
 * cloudphoneSize setting, live resizes, aspect-ratio commands, quarter turns from the rotation
 * button or from the device, and full screen. Each test either builds an
 * AspectRatioWindowController directly or opens one through PlayingDevices, waits for its first
 * portrait layout, acts, and then checks the main view's size. The checks use a one-pixel
 * tolerance and QTRY retries, because layout settles asynchronously. cleanup closes every window
 * and clears the size setting, so each test starts from the default window.
 */
#include "DeviceWindowTestSupport.h"
#include "OffscreenScreens.h"
#include "PlayingDevices.h"
#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/CommandProcessor.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/WindowActiveManager.h"
#include "devicewindow/WindowGeometryController.h"
#include "foundation/concurrency/NotificationCenter.h"
#include "foundation/settings/SettingsManager.h"
#include "sdk/DeviceEvent.h"
#include "sdk/KXDeviceVideoView.h"
#include "session/CloudPhonePlayerView.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

// Windows apply the double-precision sizes to whole pixels.
bool near(const QSizeF& actual, const QSizeF& expected) {
    // A difference of at most one pixel on each axis passes, so the fractional 332.5 matches a
    // rendered 332 or 333.
    return qAbs(actual.width() - expected.width()) <= 1 &&
           qAbs(actual.height() - expected.height()) <= 1;
}

// The main view is what these tests call the video: the area the picture is drawn in, without the
// toolbar or frame.
QSizeF video(const AspectRatioWindowController& window) {
    return window.mainView()->size();
}

// Formats a size only for failure messages.
QString describe(const QSizeF& size) {
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// The minimum size of the content, whatever the window adds above it.
QSize minimumContent(const AspectRatioWindowController& window) {
    // The window's size minus its content's size is what the window adds around the content.
    // Taking it from the live sizes keeps the helper independent of the toolbar's height.
    const QSize extras = window.window()->size() - window.contentView()->size();
    return window.window()->minimumSize() - extras;
}

// Yields -1 when the device has no player view, so a rotation comparison fails instead of
// dereferencing null.
qreal playerRotation(qint64 id) {
    const auto* player = communicator().playerView(QString::number(id));
    return player ? player->currentRotationDegrees() : -1;
}

// True once the device's player painted `count` more pictures.
bool picturesPainted(qint64 id, quint64 count) {
    // The player is looked up again on every poll, so a player that appears late is still counted;
    // with no player the count reads 0.
    const auto painted = [id] {
        const CloudPhonePlayerView* player = communicator().playerView(QString::number(id));
        return player ? player->renderView()->paintedFrameCount() : 0;
    };
    // The baseline is taken before waiting, so only pictures painted after this call count.
    // qWaitFor polls with its default timeout and returns false if the count is never reached.
    const quint64 before = painted();
    return QTest::qWaitFor([&] { return painted() >= before + count; });
}

// 332.5 × 16/9 = 591.11…, a 9:16 portrait video: the default shape when the window opens 373 wide.
const QSizeF kPortraitVideo(332.5, 591.1111111111111);
// A landscape window is never lower than its strip of eight buttons: 362 high at 16:9.
const QSizeF kLowestLandscapeVideo(362 * 16.0 / 9, 362);

}  // namespace

// The macro retries until near() holds and prints both sizes if it never does. Its arguments are
// evaluated more than once, so they must have no side effects.
#define QTRY_VERIFY_NEAR(actual, expected) \
    QTRY_VERIFY2(                          \
        near((actual), (expected)),        \
        qPrintable(describe(actual) + QStringLiteral(" instead of ") + describe(expected)))

class DeviceWindowGeometryTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;

private Q_SLOTS:
    void initTestCase() { m_devices.setUp(); }

    // Clearing the setting keeps one test's width from leaking into the next window's initial
    // size.
    void cleanup() {
        PlayingDevices::closeAll();
        SettingsManager::shared().set(std::nullopt, SettingKey::cloudphoneSize);
    }

    void cleanupTestCase() { PlayingDevices::tearDown(); }

    // Rows for "abc" and "inf" expect the same as an absent setting, so an unparsable or infinite
    // width falls back to 373. For "400", 360 × 16/9 = 640.
    void initialSize_data() {
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSizeF>("video");
        QTest::newRow("absent") << std::optional<QString>() << 373 << kPortraitVideo;
        QTest::newRow("400") << std::optional<QString>("400") << 400 << QSizeF(360, 640);
        for (const char* ignored : {"abc", "inf"}) {
            QTest::newRow(ignored) << std::optional<QString>(ignored) << 373 << kPortraitVideo;
        }
    }
    void initialSize() {
        QFETCH(std::optional<QString>, setting);
        QFETCH(int, width);
        QFETCH(QSizeF, video);
        SettingsManager::shared().set(setting, SettingKey::cloudphoneSize);
        AspectRatioWindowController window(8001, QStringLiteral("size"));
        window.showWindow();
        QCOMPARE(window.window()->width(), width);
        // The global qualifier is needed because QFETCH declared a local named video, which hides
        // the helper.
        QTRY_VERIFY_NEAR(::video(window), video);
        // The minimum content of 215 × 341.1 is the 175 × 311.1 minimum video plus 40 × 30. The
        // landscape check later shows the same 40 × 30 margin.
        QVERIFY(near(minimumContent(window), QSizeF(215, 341.1111111111111)));
    }

    void liveResize_data() {
        // Where the drag starts, in pixels from the frame's left or right and top or bottom edge
        // (negative: from the right or bottom), so that the toolbar's height does not matter.
        QTest::addColumn<QPoint>("pointer");
        // Traces from the 373 × 621 content: 40 wider gives a 372.5 video and 372.5 × 16/9 = 662.2
        // high. 80 taller gives a 671 video height. For the corner, height grows by 60 and width
        // by only 10, so height wins at 651. A width of 100 is clamped to the 175 minimum.
        QTest::addColumn<QSize>("proposed");  // content size, from 373 x 621
        QTest::addColumn<QSizeF>("video");
        QTest::newRow("right edge")
            << QPoint(-3, 300) << QSize(413, 621) << QSizeF(372.5, 662.2222222222222);
        QTest::newRow("bottom edge")
            << QPoint(180, -6) << QSize(373, 701) << QSizeF(671 * 0.5625, 671);
        QTest::newRow("corner, height changed more")
            << QPoint(5, 5) << QSize(383, 681) << QSizeF(651 * 0.5625, 651);
        QTest::newRow("below the minimum")
            << QPoint(-3, 300) << QSize(100, 621) << QSizeF(175, 311.1111111111111);
    }
    void liveResize() {
        QFETCH(QPoint, pointer);
        QFETCH(QSize, proposed);
        QFETCH(QSizeF, video);
        AspectRatioWindowController window(8002, QStringLiteral("resize"));
        window.showWindow();
        QTRY_VERIFY_NEAR(::video(window), kPortraitVideo);
        const QRect frame = window.window()->frameGeometry();
        // A negative offset is measured back from the far edge. right()+1 is one past the frame,
        // so −3 lands on the third pixel in from the right.
        QCursor::setPos(
            QPoint(pointer.x() < 0 ? frame.right() + 1 + pointer.x() : frame.left() + pointer.x(),
                   pointer.y() < 0 ? frame.bottom() + 1 + pointer.y() : frame.top() + pointer.y()));

        const QSize extras = window.window()->size() - window.contentView()->size();
        // The proposed size is for content, so the window's extras are added back before resizing.
        window.window()->resize(proposed + extras);
        QVERIFY(window.geometry().isWindowLiveResizing());
        QVERIFY(window.geometry().hasUserResizedWindow());
        QTRY_VERIFY_NEAR(::video(window), video);
        QTRY_VERIFY(!window.geometry().isWindowLiveResizing());
        QVERIFY(window.geometry().hasUserResizedWindow());
    }

    void aspectRatioCommand_data() {
        QTest::addColumn<QVariantMap>("command");
        QTest::addColumn<QSizeF>("videoA");  // device 8101
        QTest::addColumn<QSizeF>("videoB");  // device 8102
        const QString ratio = CommandProcessor::kAspectRatioKey;
        const QString device = CommandProcessor::kDeviceIDKey;
        // Only the "one window" row uses this: the portrait height kept and the width set to 16:9.
        const QSizeF wide(591.1111111111111 * 16 / 9, 591.1111111111111);
        // Device id 0 reaches every window. For 7/3 the height stays 591.11 and the width becomes
        // 591.11 × 7/3 = 1379.26.
        QTest::newRow("every window") << QVariantMap{{ratio, 7.0 / 3}, {device, 0}}
                                      << QSizeF(1379.259, 591.111) << QSizeF(1379.259, 591.111);
        // The ratio is taken as 0.1, which would give 59 × 591.1. That is below the 175-wide
        // minimum video, so the width stops at 175.
        QTest::newRow("0.05 takes 0.1") << QVariantMap{{ratio, 0.05}, {device, 0}}
                                        << QSizeF(175, 591.111) << QSizeF(175, 591.111);
        QTest::newRow("one window")
            << QVariantMap{{ratio, 16.0 / 9}, {device, 8102}} << kPortraitVideo << wide;
        // A command without a device id changes neither window.
        QTest::newRow("no device id")
            << QVariantMap{{ratio, 16.0 / 9}} << kPortraitVideo << kPortraitVideo;
    }
    void aspectRatioCommand() {
        QFETCH(QVariantMap, command);
        QFETCH(QSizeF, videoA);
        QFETCH(QSizeF, videoB);
        AspectRatioWindowController a(8101, QStringLiteral("a"));
        AspectRatioWindowController b(8102, QStringLiteral("b"));
        a.showWindow();
        b.showWindow();
        // Waiting for the second window's layout ensures both windows are settled before the
        // command arrives.
        QTRY_VERIFY_NEAR(video(b), kPortraitVideo);
        // The command travels as the notification's payload map, with no sender object.
        NotificationCenter::defaultCenter().post(CommandProcessor::kAspectRatioCommand, nullptr,
                                                 command);
        QTRY_VERIFY_NEAR(video(a), videoA);
        QTRY_VERIFY_NEAR(video(b), videoB);
    }

    // The user turns the window a quarter and back; the player turns with it, and only the
    // active window answers the button.
    void rotationButton() {
        AspectRatioWindowController* window = PlayingDevices::open(8301);
        QVERIFY(window);
        QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        const int bottom = window->window()->geometry().bottom();
        QToolButton* button =
            window->controlButtonController().controlButton(ControlButtonID::rotation);

        // While the active device is 4242, for which no window is open, the click must leave the
        // window in portrait.
        WindowActiveManager::shared().setActiveDevice(4242);
        button->click();
        QVERIFY(!window->geometry().isLandscape());
        WindowActiveManager::shared().setActiveDevice(8301);

        button->click();
        QVERIFY(window->geometry().isLandscape());
        QCOMPARE(window->geometry().currentRotation(), 90);
        QCOMPARE(playerRotation(8301), 90);
        // A quarter turn gives the smallest landscape size; the bottom edge stays put while the
        // window changes height.
        QTRY_VERIFY_NEAR(video(*window), kLowestLandscapeVideo);
        QCOMPARE(window->window()->geometry().bottom(), bottom);

        button->click();
        QVERIFY(!window->geometry().isLandscape());
        QCOMPARE(window->geometry().currentRotation(), 0);
        QCOMPARE(playerRotation(8301), 0);
        QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        QCOMPARE(window->window()->geometry().bottom(), bottom);
    }

    // The landscape window is raised to its minimum, yet every turn back, and full screen with
    // or without a turn inside it, gives the size of the fresh window again.
    void roundTripsKeepTheWindowSize() {
        AspectRatioWindowController* window = PlayingDevices::openActive(8302);
        QVERIFY(window);
        QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        const QSizeF first(window->window()->size());
        QToolButton* button =
            window->controlButtonController().controlButton(ControlButtonID::rotation);
        const auto size = [window] { return QSizeF(window->window()->size()); };
        // Five round trips show that repeated turns do not drift the window away from its first
        // size.
        for (int trip = 1; trip <= 5; ++trip) {
            button->click();
            QTRY_VERIFY_NEAR(video(*window), kLowestLandscapeVideo);
            button->click();
            QTRY_VERIFY_NEAR(size(), first);
            QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        }

        // Zero or two turns inside full screen both end in portrait, and leaving full screen must
        // restore the first size.
        for (const int turns : {0, 2}) {
            window->geometry().toggleFullScreen();
            QTRY_VERIFY(window->geometry().isLetterboxed());
            // Full screen must show a video taller than the windowed portrait, by more than the
            // one-pixel tolerance.
            QTRY_VERIFY(window->mainView()->height() > kPortraitVideo.height() + 1);
            for (int turn = 0; turn < turns; ++turn) {
                button->click();
            }
            QVERIFY(!window->geometry().isLandscape());
            window->geometry().toggleFullScreen();
            QTRY_VERIFY(!window->geometry().isLetterboxed());
            QTRY_VERIFY_NEAR(size(), first);
            QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        }
        // None of the turns or full-screen toggles count as the user resizing the window.
        QVERIFY(!window->geometry().hasUserResizedWindow());
    }

    // A ratio that is not a number is taken and shows the standard shape again.
    void aspectRatioNotANumberFallsBack() {
        AspectRatioWindowController window(8103, QStringLiteral("nan"));
        window.showWindow();
        QTRY_VERIFY_NEAR(video(window), kPortraitVideo);
        const auto command = [](double ratio) {
            NotificationCenter::defaultCenter().post(
                CommandProcessor::kAspectRatioCommand, nullptr,
                QVariantMap{{CommandProcessor::kAspectRatioKey, ratio},
                            {CommandProcessor::kDeviceIDKey, 0}});
        };
        command(7.0 / 3);
        QTRY_VERIFY_NEAR(video(window), QSizeF(1379.259, 591.111));
        command(std::numeric_limits<double>::quiet_NaN());
        // The NaN is stored as the current ratio, yet the layout falls back to the standard
        // portrait video.
        QVERIFY(std::isnan(window.geometry().currentAspectRatio()));
        QTRY_VERIFY_NEAR(video(window), kPortraitVideo);
    }

    // The device turns; the window follows it, in and out of full screen.
    void deviceOrientationAndFullScreen() {
        AspectRatioWindowController* window = PlayingDevices::open(8201);
        QVERIFY(window);
        // The simulated device lets the test inject device-side events such as rotations.
        const auto device = simulated(8201);
        saveArtifact(window->window(), QStringLiteral("device-window-portrait"));
        const int bottom = window->window()->geometry().bottom();

        device->inject(DeviceEvent::rotation(KXRotationObc::rotation90));
        QTRY_VERIFY(window->geometry().isLandscape());
        QCOMPARE(playerRotation(8201), 90);
        QTRY_VERIFY_NEAR(video(*window), kLowestLandscapeVideo);
        QCOMPARE(window->window()->geometry().bottom(), bottom);
        // 683.56 × 392 is the 643.56 × 362 minimum landscape video plus the same 40 × 30 margin as
        // in portrait.
        QVERIFY(near(minimumContent(*window), QSizeF(683.556, 392)));
        QVERIFY(picturesPainted(8201, 2));  // at the new shape
        saveArtifact(window->window(), QStringLiteral("device-window-landscape"));
        const QSize landscapeSize = window->window()->size();

        window->geometry().toggleFullScreen();
        QTRY_VERIFY(window->geometry().isLetterboxed());
        // The full-screen video must be wider than the whole landscape window was.
        QTRY_VERIFY(window->mainView()->width() > landscapeSize.width());
        const QRect viewport = window->mainViewportContainer()->rect();
        const QRect shown = window->mainView()->geometry();
        QVERIFY(viewport.contains(shown));
        // The shown video must lie inside the viewport, be centred within 2 pixels, keep 16:9
        // within 0.01, and fill the viewport in one dimension; that is letterboxing.
        QVERIFY((shown.center() - viewport.center()).manhattanLength() <= 2);
        QVERIFY(qAbs(double(shown.width()) / shown.height() - 16.0 / 9) < 0.01);
        QVERIFY(shown.width() == viewport.width() || shown.height() == viewport.height());
        QVERIFY(picturesPainted(8201, 2));
        saveArtifact(window->window(), QStringLiteral("device-window-full-screen"));

        window->geometry().toggleFullScreen();
        QTRY_VERIFY(!window->geometry().isLetterboxed());
        // Leaving full screen restores the exact landscape window size, and the view again fills
        // its viewport.
        QTRY_COMPARE(window->window()->size(), landscapeSize);
        QCOMPARE(window->mainView()->geometry(), window->mainViewportContainer()->rect());
        QVERIFY(!window->geometry().hasUserResizedWindow());

        // A 270° device rotation is recorded as −90 by the window while the player reports 90. The
        // shape is still landscape, so the size must not change.
        device->inject(DeviceEvent::rotation(KXRotationObc::rotation270));
        QTRY_COMPARE(window->geometry().currentRotation(), -90);
        QCOMPARE(playerRotation(8201), 90);
        QCOMPARE(window->window()->size(), landscapeSize);

        device->inject(DeviceEvent::rotation(KXRotationObc::rotation180));
        QTRY_VERIFY(!window->geometry().isLandscape());
        QCOMPARE(playerRotation(8201), 180);
        QTRY_VERIFY_NEAR(video(*window), kPortraitVideo);
        QCOMPARE(window->window()->geometry().bottom(), bottom);
    }
};

// A screen larger than every window here: the window's own sizes, none bounded by the screen.
int main(int argc, char* argv[]) {
    // The tests run on the large offscreen screen described above.
    return execOnOffscreenScreens<DeviceWindowGeometryTest, QApplication>(kLargeOffscreenScreen,
                                                                          argc, argv);
}
#include "tst_DeviceWindowGeometry.moc"
