/*
 * Tests the device window: its opening and live playback, layout, mute setting, latency indicator,
 * device callbacks, clipboard handling, focus tracking, closing, injected services and shared
 * pictures. The fixture's PlayingDevices simulates the devices, LineCapture collects console, log
 * and system lines, and RecordingPageLink stands in for the page link to record what windows send
 * it. Some tests open windows through WindowManager or PlayingDevices::open so a simulated device
 * streams to them. Others build an AspectRatioWindowController on the stack for an unregistered id
 * and drive its connection callbacks by hand. cleanup() returns the shared state to defaults after
 * every test function and data row, so tests may run in any order.
 */
#include "DeviceWindowTestSupport.h"
#include "PlayingDevices.h"
#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/ConnectionSpinner.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/DeviceStreamConnection.h"
#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/IdlePolicy.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/WindowActiveManager.h"
#include "devicewindow/WindowGeometryController.h"
#include "devicewindow/WindowManager.h"
#include "foundation/concurrency/NotificationCenter.h"
#include "foundation/settings/SettingsManager.h"
#include "keymapping/KeyMappingViewModel.h"
#include "session/CloudPhoneCommunicator.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The cache key of the picture an icon holds for that size and mode, 0 when it has none. Asked
// at a pixel ratio other than its picture's, an icon hands out a fresh copy on every call; at the
// picture's own ratio it hands out the picture itself.
qint64 pictureKey(const QIcon& icon, const QSize& size, QIcon::Mode mode) {
    // Tries ratio 1 and then ratio 2. The first ratio at which two calls return the same key is
    // taken to be the picture's own ratio, so the key names the stored picture rather than a
    // one-off copy. For example, an icon holding only a 2x picture gives two different keys at 1.0
    // and two equal keys at 2.0.
    for (const qreal ratio : {1.0, 2.0}) {
        const qint64 key = icon.pixmap(size, ratio, mode).cacheKey();
        if (icon.pixmap(size, ratio, mode).cacheKey() == key) {
            return key;
        }
    }
    // 0 means no ratio gave a stable picture; windowsShareTheirPictures fails on any 0 in the
    // list.
    return 0;
}

// The cache keys of the pictures a window's buttons and labels show, in the order of the views;
// Qt's own parts (named "qt_…") bring pictures of their own.
QList<qint64> pictureKeys(const QWidget* window) {
    QList<qint64> keys;
    // findChildren searches recursively by default, so nested buttons and labels count too;
    // comparing two windows relies on both yielding their children in the same order.
    for (const QObject* child : window->findChildren<QObject*>()) {
        if (child->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            // Buttons without an icon add no entry, so the list's length is the number of buttons
            // and labels that actually show a picture.
            if (!button->icon().isNull()) {
                // The mode follows the enabled state so the key is that of the picture the button
                // really paints; a disabled button paints its Disabled picture.
                keys << pictureKey(button->icon(), button->iconSize(),
                                   button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
            }
        } else if (const auto* label = qobject_cast<const QLabel*>(child)) {
            if (!label->pixmap().isNull()) {
                keys << label->pixmap().cacheKey();
            }
        }
    }
    return keys;
}

}  // namespace

// Test functions share the fixture members below, which live for the whole run, so anything a test
// leaves behind must be reset in cleanup().
class DeviceWindowTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    // Made once the test runner's own message handler is in place.
    std::unique_ptr<LineCapture> m_lines;
    // Installed as the page link for the whole run; tests read its messages to see what windows
    // sent to the page, or to prove they sent nothing.
    RecordingPageLink m_link;

private Q_SLOTS:
    // If a QVERIFY in initTestCase fails, QtTest runs none of the test functions, so a failed
    // device setup stops the whole run.
    void initTestCase() {
        m_lines = std::make_unique<LineCapture>();
        QVERIFY(m_devices.setUp());
        DeviceWindowPageLink::install(&m_link);
    }

    // Runs after every test function and every data row. It closes all windows, ends input sync,
    // removes the mute setting so later windows start muted, and clears the recorded page
    // messages, the status callback and the captured lines.
    void cleanup() {
        PlayingDevices::closeAll();
        communicator().disableInputSync();
        SettingsManager::shared().set(std::nullopt, SettingKey::cloudphoneMuted);
        m_link.messages.clear();
        m_link.onBatchControlStatus = {};
        LineCapture::clear();
    }

    // Undoes initTestCase in reverse order: uninstall the link, drop the line capture, then tear
    // the devices down.
    void cleanupTestCase() {
        DeviceWindowPageLink::install(nullptr);
        m_lines.reset();
        PlayingDevices::tearDown();
    }

    void opensAndPlaysLive() {
        // Registers 12345 with the simulator first, so the window opened below has a device that
        // answers the stream request.
        QVERIFY(PlayingDevices::add(12345));
        AspectRatioWindowController* window =
            WindowManager::shared().openWindow(12345, QStringLiteral("P1"));
        QCOMPARE(WindowManager::shared().windows(), {window});
        QCOMPARE(window->window()->windowTitle(), QStringLiteral("P1"));
        QVERIFY(window->window()->isVisible());
        // Before any frame arrives, the connection overlay shows with a running spinner and no
        // reconnect button.
        QVERIFY(isVisibleIn(window->cloudPhoneConnectionOverlay()));
        QVERIFY(window->connection().cloudPhoneLoadingIndicator()->isAnimating());
        QVERIFY(!isVisibleIn(window->connection().reconnectCloudPhoneButton()));
        saveArtifact(window->window(), QStringLiteral("device-window-connecting"));

        const auto device = simulated(12345);
        // Stream parameters reach the simulated device asynchronously, so this waits (QTRY's
        // default is 5 seconds) before reading them.
        QTRY_VERIFY(device->lastStreamParams().has_value());
        const KXMediaParamsObc params = *device->lastStreamParams();
        QCOMPARE(params.bitrateKbps(), 3072u);  // p720, not the options record's p480
        QCOMPARE(params.videoType(), videoType(CodecFormat::H265));
        QCOMPARE(params.captureSize().width(), 720u);
        QCOMPARE(params.captureSize().height(), 1280u);
        QCOMPARE(params.fps(), 30);
        // A 15-second no-stream timeout is requested along with the 720x1280 capture at 30 fps in
        // H.265.
        QCOMPARE(params.noStreamTimeout(), std::optional<qint32>(15));
        QCOMPARE(params.noOpTimeout(), std::optional<qint32>(180));  // idle disconnect mode
        // Mute is on because cleanup removed the mute setting; muteSetting's "absent" row expects
        // the same.
        QVERIFY(params.mute());
        QTRY_VERIFY(device->controls().contains(
            DeviceControl{DeviceControl::Kind::inputMethod, 0, 0, std::nullopt}));
        QTRY_VERIFY(std::ranges::any_of(device->requests(), [](const DeviceRequest& request) {
            return request.kind == DeviceRequest::Kind::diskDetail;
        }));

        // The overlay hides and the spinner stops only once the first frame arrives, which the log
        // line below confirms.
        QTRY_VERIFY(!isVisibleIn(window->cloudPhoneConnectionOverlay()));
        QVERIFY(!window->connection().cloudPhoneLoadingIndicator()->isAnimating());
        QVERIFY(LineCapture::logged(QStringLiteral(
            "AspectRatioWindowController.callback.rt.didReceiveFirstVideoFrame,device:12345, "
            "rotation: 0")));

        // Simulates a 1500 ms round trip. The indicator caps the text at 999ms and turns red;
        // 0xFE3D00 is the same red as "#fe3d00" in pingIndicator's data.
        device->setNetworkConditions(1500, 0);
        // Given an explicit 5-second timeout, since network statistics come from the simulated
        // device and not from a direct call.
        QTRY_COMPARE_WITH_TIMEOUT(window->controlButtonController().pingBtn()->text(),
                                  QStringLiteral("999ms"), 5000);
        QCOMPARE(window->controlButtonController().pingBtn()->palette().color(QPalette::ButtonText),
                 QColor(0xFE3D00));
        QTRY_VERIFY(LineCapture::logContains(QStringLiteral("| 延迟：999ms |")));
        saveArtifact(window->window(), QStringLiteral("device-window-playing"));
    }

    // At 653x621 with a 280-pixel panel, the right button column starts one pixel past the
    // viewport's right edge; QRect::right() is left + width - 1, hence the +1. The bottom bar ends
    // at the same right edge as the column. The overlay and main view each fill the viewport in
    // its own coordinates.
    void viewTreeFollowsThePanel() {
        AspectRatioWindowController* window = PlayingDevices::open(12345);
        QVERIFY(window);
        window->window()->resize(653, 621);
        window->setKeyMappingPanelWidth(280);
        QTRY_COMPARE(window->keyMappingPanel()->geometry().width(), 280);
        const QRect viewport = window->mainViewportContainer()->geometry();
        QCOMPARE(window->rightButtonsContainer()->geometry().left(), viewport.right() + 1);
        QCOMPARE(window->bottomButtonsContainer()->geometry().right(),
                 window->rightButtonsContainer()->geometry().right());
        QCOMPARE(window->cloudPhoneConnectionOverlay()->geometry(),
                 QRect(QPoint(), viewport.size()));
        QCOMPARE(window->mainView()->geometry(), QRect(QPoint(), viewport.size()));

        // The column counts 8 buttons even though the install button is hidden in it, and the ping
        // button comes first in the controller's list.
        QCOMPARE(window->rightButtonsContainer()->buttons().size(), 8);
        QVERIFY(!window->controlButtonController()
                     .controlButton(ControlButtonID::install)
                     ->isVisibleTo(window->window()));
        QCOMPARE(window->controlButtonController().controlButtons().first(),
                 window->controlButtonController().pingBtn());
        QCOMPARE(window->bottomButtonsContainer()->buttons().size(), 3);
    }

    // Only the exact lowercase "off" unmutes. Other casings, a leading blank, "on" or no setting
    // all leave the window muted. Each row uses its own device id.
    void muteSetting_data() {
        QTest::addColumn<qint64>("device");
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::addColumn<bool>("muted");
        QTest::newRow("absent") << qint64(3001) << std::optional<QString>() << true;
        QTest::newRow("off") << qint64(3002) << std::optional<QString>("off") << false;
        QTest::newRow("OFF") << qint64(3003) << std::optional<QString>("OFF") << true;
        QTest::newRow("leading blank") << qint64(3004) << std::optional<QString>(" off") << true;
        QTest::newRow("on") << qint64(3005) << std::optional<QString>("on") << true;
    }
    void muteSetting() {
        QFETCH(qint64, device);
        QFETCH(std::optional<QString>, setting);
        QFETCH(bool, muted);
        // Written before the window opens. The check covers both the window's real-time options
        // and the mute flag the simulated device received.
        SettingsManager::shared().set(setting, SettingKey::cloudphoneMuted);
        AspectRatioWindowController* window = PlayingDevices::open(device);
        QVERIFY(window);
        QCOMPARE(window->connection().realTimeOptions().muted, muted);
        QCOMPARE(simulated(device)->lastStreamParams()->mute(), muted);
    }

    // Colours: below 200 ms green, 200 to 399 orange, 400 and above red. Values over 999 show as
    // 999. A negative, missing or text rtt shows 0ms in green. A frame 420 pixels high or shorter
    // drops the "ms" suffix; at 421 the suffix stays.
    void pingIndicator_data() {
        QTest::addColumn<QVariantMap>("statistics");
        QTest::addColumn<int>("windowHeight");  // of its frame
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        const QString red = "#fe3d00", orange = "#fe9800", green = "#37c98c";
        QTest::newRow("1500") << QVariantMap{{"rtt", 1500}} << 621 << "999ms" << red;
        QTest::newRow("negative") << QVariantMap{{"rtt", -5}} << 621 << "0ms" << green;
        QTest::newRow("no rtt") << QVariantMap{{"fps", 30}} << 621 << "0ms" << green;
        QTest::newRow("rtt as text") << QVariantMap{{"rtt", "300"}} << 621 << "0ms" << green;
        QTest::newRow("199") << QVariantMap{{"rtt", 199}} << 621 << "199ms" << green;
        QTest::newRow("200") << QVariantMap{{"rtt", 200}} << 621 << "200ms" << orange;
        QTest::newRow("399") << QVariantMap{{"rtt", 399}} << 621 << "399ms" << orange;
        // A 64-bit integer counts as an rtt, unlike the text "300" in the earlier row.
        QTest::newRow("400") << QVariantMap{{"rtt", qint64(400)}} << 621 << "400ms" << red;
        QTest::newRow("short window") << QVariantMap{{"rtt", 1500}} << 420 << "999" << red;
        QTest::newRow("just taller") << QVariantMap{{"rtt", 35}} << 421 << "35ms" << green;
    }
    void pingIndicator() {
        QFETCH(QVariantMap, statistics);
        QFETCH(int, windowHeight);
        // Built directly and never shown; its device was never registered, so only the callbacks
        // called here reach it.
        AspectRatioWindowController window(9001, QStringLiteral("ping"));
        // The window's frame, title bar and borders included, takes the row's height.
        const QSizeF decorations = window.geometry().frameSize() - QSizeF(window.window()->size());
        // Subtracts the decoration height so the outer frame matches the row. For example, 28
        // pixels of decorations and a row of 421 resize the window to 393.
        window.window()->resize(373, windowHeight - qRound(decorations.height()));
        // The device id comes as text and matches the window's 9001, so the statistics are
        // applied.
        window.connection().didUpdateNetworkStatus(QStringLiteral("9001"), statistics);
        // QTEST compares against the current row's "title" column; the colour is compared as a
        // lowercase "#rrggbb" name.
        QTEST(window.controlButtonController().pingBtn()->text(), "title");
        QTEST(window.controlButtonController()
                  .pingBtn()
                  ->palette()
                  .color(QPalette::ButtonText)
                  .name(),
              "color");
    }

    // A delay reported while the user drags an edge of the window shows once the drag settled.
    void pingWaitsForLiveResize() {
        // Shown and exposed, so the resize below goes through the window system as a real resize.
        AspectRatioWindowController window(9002, QStringLiteral("resize"));
        window.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        const QRect frame = window.window()->frameGeometry();
        // Puts the cursor two pixels inside the right frame edge, so the resize that follows
        // counts as a live edge drag, as the next check confirms.
        QCursor::setPos(QPoint(frame.right() - 2, frame.center().y()));
        window.window()->resize(window.window()->size() + QSize(40, 0));
        QVERIFY(window.geometry().isWindowLiveResizing());
        // During the drag the rtt of 250 is stored and marked for a later refresh, but the button
        // keeps its initial "0ms".
        window.connection().didUpdateNetworkStatus(QStringLiteral("9002"), {{"rtt", 250}});
        QCOMPARE(window.controlButtonController().currentRTT(), 250);
        QVERIFY(window.controlButtonController().pendingPingAppearanceRefresh());
        QCOMPARE(window.controlButtonController().pingBtn()->text(), QStringLiteral("0ms"));
        // Waits until the controller reports the drag has settled; the pending appearance is then
        // applied and the text becomes "250ms".
        QTRY_VERIFY(!window.geometry().isWindowLiveResizing());
        QCOMPARE(window.controlButtonController().pingBtn()->text(), QStringLiteral("250ms"));
    }

    // Both the first frame and the orientation change for 9004 are ignored by the window for 9003;
    // only the callback carrying its own id hides the overlay and stops the spinner.
    void firstFrameOfAnotherDevice() {
        // Never registered: the window stays connecting until a frame is reported.
        AspectRatioWindowController window(9003, QStringLiteral("waiting"));
        window.showWindow();
        window.connection().didReceiveFirstVideoFrame(QStringLiteral("9004"),
                                                      KXRotationObc::rotation0);
        window.connection().didUpdateOrientation(QStringLiteral("9004"), KXRotationObc::rotation90);
        QVERIFY(isVisibleIn(window.cloudPhoneConnectionOverlay()));
        QVERIFY(window.connection().cloudPhoneLoadingIndicator()->isAnimating());
        window.connection().didReceiveFirstVideoFrame(QStringLiteral("9003"),
                                                      KXRotationObc::rotation0);
        QVERIFY(!isVisibleIn(window.cloudPhoneConnectionOverlay()));
        QVERIFY(!window.connection().cloudPhoneLoadingIndicator()->isAnimating());
        QVERIFY(!isVisibleIn(window.connection().reconnectCloudPhoneButton()));
    }

    // The type is read as an integer, and a fractional type becomes -1. A missing or non-text desc
    // gives the fixed "unknown notification" description. Only types 6 and 11 add a warning line.
    // A JSON array is reported as badly formed with its raw text. An empty message and a missing
    // one produce the same empty-notification line. The percent row checks that the description
    // passes through unchanged, not as a format string.
    void deviceNotifications_data() {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("systemLine");
        QTest::addColumn<QString>("warning");
        QTest::newRow("restart without desc") << std::optional<QString>(R"({"type": 6})")
                                              << "收到设备 7 的通知 - 类型: 6, 描述: 未知通知"
                                              << "重启中，请稍后重新连接设备";
        QTest::newRow("initialising") << std::optional<QString>(R"({"type": 11, "desc": "init"})")
                                      << "收到设备 7 的通知 - 类型: 11, 描述: init"
                                      << "系统初始化中,请稍后再连";
        QTest::newRow("fractional type")
            << std::optional<QString>(R"({"type": 6.5, "desc": 3})")
            << "收到设备 7 的通知 - 类型: -1, 描述: 未知通知" << QString();
        QTest::newRow("array") << std::optional<QString>("[1, 2]")
                               << "设备 7 的通知JSON格式不正确: [1, 2]" << QString();
        QTest::newRow("percent sign")
            << std::optional<QString>(R"({"type": 3, "desc": "%d%s 100%"})")
            << "收到设备 7 的通知 - 类型: 3, 描述: %d%s 100%" << QString();
        QTest::newRow("empty") << std::optional<QString>("") << "收到来自设备 7 的空通知"
                               << QString();
        QTest::newRow("absent") << std::optional<QString>() << "收到来自设备 7 的空通知"
                                << QString();
    }
    void deviceNotifications() {
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, systemLine);
        QFETCH(QString, warning);
        AspectRatioWindowController window(7, QStringLiteral("notify"));
        // Cleared after construction so only lines caused by the push message are counted; the
        // system channel must then hold exactly one line.
        LineCapture::clear();
        window.connection().didReceivePushMessage(QStringLiteral("7"), message);
        QCOMPARE(LineCapture::system(), QStringList{systemLine});
        // Compares the either-or result with the expectation, so rows without a warning prove that
        // neither warning was logged.
        QCOMPARE(LineCapture::logged(QStringLiteral("重启中，请稍后重新连接设备")) ||
                     LineCapture::logged(QStringLiteral("系统初始化中,请稍后再连")),
                 !warning.isEmpty());
        if (!warning.isEmpty()) {
            QVERIFY(LineCapture::logged(warning));
        }
    }

    // Text that is not JSON gives one system line, with the fixed parse-failure prefix at the
    // start and the raw content at the end. The parser's error text between them is not checked.
    void notificationThatIsNotJson() {
        AspectRatioWindowController window(7, QStringLiteral("notify"));
        LineCapture::clear();
        window.connection().didReceivePushMessage(QStringLiteral("7"),
                                                  QStringLiteral("reboot %d now"));
        const QStringList lines = LineCapture::system();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("解析设备 7 的通知失败: ")),
                 qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QStringLiteral("，原始内容: reboot %d now")));
    }

    // Empty copied text leaves the clipboard as it was. Non-empty text reaches the clipboard
    // unchanged, but log lines show only its length: "secret-pin 4711" is 15 characters, hence
    // "<15 chars>".
    void copiedTextReachesTheClipboardButNotTheLogs() {
        AspectRatioWindowController window(12, QStringLiteral("copy"));
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        window.connection().didCopyText(QStringLiteral("12"), QString());
        QCOMPARE(clipboard->text(), QStringLiteral("before"));

        LineCapture::clear();
        window.connection().didCopyText(QStringLiteral("12"), QStringLiteral("secret-pin 4711"));
        QCOMPARE(clipboard->text(), QStringLiteral("secret-pin 4711"));
        QVERIFY(LineCapture::console().contains(
            QStringLiteral("callback.didCopyText,device:12,copiedText:<15 chars>")));
        QVERIFY(LineCapture::console().contains(
            QStringLiteral("   ✅ 已复制到系统剪贴板: '<15 chars>'")));
        // The first video frame makes the window log the clipboard content, which is also reduced
        // to its length.
        window.connection().didReceiveFirstVideoFrame(QStringLiteral("12"),
                                                      KXRotationObc::rotation0);
        QVERIFY(LineCapture::logged(QStringLiteral("剪贴板内容: <15 chars>")));
        // Searches all three channels, so any channel that printed the text itself would fail on
        // "4711".
        const QStringList everything =
            LineCapture::console() + LineCapture::log() + LineCapture::system();
        for (const QString& line : everything) {
            QVERIFY2(!line.contains(QStringLiteral("4711")), qPrintable(line));
        }
    }

    void inputMethodEndsHeldKeysOnce() {
        AspectRatioWindowController window(13, QStringLiteral("ime"));
        KeyMappingViewModel& model = window.keyMappingViewModel();
        // Fills all three key-tracking collections of the key mapping model, as if keys and a
        // deferred modifier were held.
        const auto press = [&model] {
            model.currentlyPressedKeys.insert(13, CapturedKey{});
            model.deferredModifierKeys.insert(56, CapturedKey{});
            model.consumedDeferredModifierKeyCodes.insert(56);
        };
        DeviceKeyboardState open;
        open.imeActive = true;
        press();
        // The keyboard state turning IME-active releases every held key: all three collections end
        // up empty.
        window.connection().didUpdateKeyboardState(QStringLiteral("13"), open);
        QVERIFY(window.connection().isIMEInputActive());
        QVERIFY(model.currentlyPressedKeys.isEmpty());
        QVERIFY(model.deferredModifierKeys.isEmpty());
        QVERIFY(model.consumedDeferredModifierKeyCodes.isEmpty());

        press();
        // A second active state while already active changes nothing, so keys pressed in the
        // meantime stay held.
        window.connection().didUpdateKeyboardState(QStringLiteral("13"), open);
        QCOMPARE(model.currentlyPressedKeys.size(), 1);

        // The default state turns IME input off without clearing keys; only the next switch to
        // active clears them again.
        window.connection().didUpdateKeyboardState(QStringLiteral("13"), DeviceKeyboardState{});
        QVERIFY(!window.connection().isIMEInputActive());
        QCOMPARE(model.currentlyPressedKeys.size(), 1);
        window.connection().didUpdateKeyboardState(QStringLiteral("13"), open);
        QVERIFY(model.currentlyPressedKeys.isEmpty());
    }

    void activationFollowsTheUser() {
        AspectRatioWindowController* a = PlayingDevices::open(5001);
        AspectRatioWindowController* b = PlayingDevices::open(5002);
        QVERIFY(a && b);
        // The window opened last becomes the active device.
        QTRY_COMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(5002));

        LineCapture::clear();
        // Focusing a device window switches the active device to it and logs the switch, the new
        // active window and the loss of focus by the other one.
        a->window()->activateWindow();
        QTRY_COMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(5001));
        QTRY_VERIFY(LineCapture::logged(QStringLiteral("🔄 自动切换到设备: 5001")));
        QVERIFY(LineCapture::logged(QStringLiteral("✅ 窗口 5001 成为激活窗口")));
        QTRY_VERIFY(LineCapture::logged(QStringLiteral("⚠️ 窗口 5002 失去激活状态")));

        // A plain widget gaining focus leaves the active device at 5001; only device windows
        // change it.
        QWidget page;
        page.resize(200, 200);
        page.show();
        page.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &page);
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(5001));
    }

    void closingReleasesTheDevice() {
        AspectRatioWindowController* a = PlayingDevices::open(5001);
        AspectRatioWindowController* b = PlayingDevices::open(5002);
        QVERIFY(a && b);
        // Watches the first controller so the test can see when it is actually deleted.
        const QPointer<AspectRatioWindowController> watchA(a);
        WindowActiveManager::shared().setActiveDevice(5002);
        LineCapture::clear();

        // Closing a window that is not the active device keeps the active device and logs no
        // clearing. The window leaves the manager, and its device stops playing but stays added to
        // the communicator.
        a->close();
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(5002));
        QVERIFY(!LineCapture::logContains(QStringLiteral("清除活动设备")));
        QCOMPARE(WindowManager::shared().windows(), {b});
        QVERIFY(communicator().isNotPlaying(QStringLiteral("5001")));
        QVERIFY(communicator().isDeviceAdded(QStringLiteral("5001")));
        // The simulated device ends its stream sessions asynchronously.
        QTRY_COMPARE(simulated(5001)->streamingSessionCount(), 0);
        // The controller is deleted only once deferred deletions have been processed; the pointer
        // is null after that.
        PlayingDevices::flushDeletes();
        QVERIFY(watchA.isNull());

        // Closing the active device's window clears the active device and logs it. Neither close
        // sends anything to the page.
        b->close();
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::nullopt);
        QVERIFY(LineCapture::logged(QStringLiteral("⚠️ 清除活动设备: 5002")));
        QVERIFY(WindowManager::shared().windows().isEmpty());
        QVERIFY(m_link.messages.isEmpty());
    }

    void closingTheSyncLeaderEndsSync() {
        AspectRatioWindowController* leader = PlayingDevices::open(5001);
        AspectRatioWindowController* follower = PlayingDevices::open(5002);
        QVERIFY(leader && follower);
        communicator().enableInputSync(QStringLiteral("5001"), {QStringLiteral("5002")});
        QCOMPARE(communicator().inputSyncMainDeviceID(), std::optional<QString>("5001"));
        std::optional<QString> leaderWhenTold;
        // Records who leads the sync at the moment the status message is sent; the status value is
        // ignored here.
        m_link.onBatchControlStatus = [&leaderWhenTold](int) {
            leaderWhenTold = communicator().inputSyncMainDeviceID().value_or("none");
        };

        // Closing a follower sends nothing to the page. Closing the leader sends "status:2" while
        // 5001 still leads, and input sync has ended by the time the close returns.
        follower->close();
        QVERIFY(m_link.messages.isEmpty());
        leader->close();
        QCOMPARE(m_link.messages, QStringList{QStringLiteral("status:2")});
        QCOMPARE(leaderWhenTold, std::optional<QString>("5001"));
        QCOMPARE(communicator().inputSyncMainDeviceID(), std::nullopt);
    }

    void managerClosesSkipTheCloseSequence() {
        AspectRatioWindowController* window = PlayingDevices::open(5003);
        QVERIFY(window);
        WindowActiveManager::shared().setActiveDevice(5003);
        // Playback is stopped by the test itself before the window is closed.
        communicator().stopRealTimePlay(QStringLiteral("5003"));
        // The skipping close removes the window from the manager but leaves the active device in
        // place.
        window->closeSkippingCloseSequence();
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(5003));
        QVERIFY(WindowManager::shared().windows().isEmpty());
        // Cleared by hand because cleanup() does not reset the active device.
        WindowActiveManager::shared().clearActiveDevice(5003);
    }

    // A window made with services of its own uses them in every part, not the shared ones.
    void partsUseTheWindowsEnvironment() {
        // A settings store of its own in a temporary file: mute off, the reduce-bitrate mode on
        // and a size of 400.
        QTemporaryDir dir;
        SettingsManager settings(dir.filePath(QStringLiteral("settings.ini")));
        settings.set(QStringLiteral("off"), SettingKey::cloudphoneMuted);
        settings.set(QStringLiteral("on"), SettingKey::reduceBitrateMode);
        settings.set(QStringLiteral("400"), SettingKey::cloudphoneSize);
        WindowActiveManager activeManager;
        RecordingPageLink link;
        // Starts from standard() and replaces the settings, the active manager and the page link;
        // pageLink is a function returning the link.
        DeviceWindowEnvironment environment = DeviceWindowEnvironment::standard();
        environment.settings = &settings;
        environment.activeManager = &activeManager;
        environment.pageLink = [&link] { return &link; };
        // The shared manager holds 4242 so the test can tell if the window touches it; it still
        // holds 4242 afterwards.
        WindowActiveManager::shared().setActiveDevice(4242);

        AspectRatioWindowController window(9301, QStringLiteral("own"), environment);
        // The window registers as active only with its own manager.
        QCOMPARE(activeManager.activeDeviceID(), std::optional<qint64>(9301));
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(4242));
        // Unmuted from "off". Idle disconnect is off and the operation timeout is 0, unlike the
        // 180-second no-op timeout seen under shared settings. The width is 400 from the size
        // setting.
        QVERIFY(!window.connection().realTimeOptions().muted);
        QVERIFY(!window.idlePolicy().isCloudPhoneIdleDisconnectEnabled());
        QCOMPARE(window.connection().realTimeOptions().operationTimeout, 0);
        QCOMPARE(window.window()->width(), 400);

        // The next button's message reaches the window's own link as "open:9301:0", and the shared
        // m_link stays empty.
        window.controlButtonController().controlButton(ControlButtonID::next)->click();
        QCOMPARE(link.messages, QStringList{QStringLiteral("open:9301:0")});
        QVERIFY(m_link.messages.isEmpty());
        WindowActiveManager::shared().clearActiveDevice(4242);
    }

    // A QIcon keeps what it scales in the application's pixmap cache under its source pixmap,
    // so a picture made afresh for each window would stay there once the window closed, one
    // more set each time a window opens. The next window shows the very same pixmaps.
    void windowsShareTheirPictures_data() {
        QTest::addColumn<QVariantMap>("statistics");
        QTest::addColumn<bool>("panel");
        // The rows cover the icon states the ping indicator can take and an open key mapping
        // panel, so pictures shown only in those states are compared too.
        QTest::newRow("as opened") << QVariantMap{} << false;
        QTest::newRow("slow round trip") << QVariantMap{{"rtt", 1500}} << false;
        QTest::newRow("medium round trip") << QVariantMap{{"rtt", 250}} << false;
        QTest::newRow("key mapping panel open") << QVariantMap{} << true;
    }
    void windowsShareTheirPictures() {
        QFETCH(QVariantMap, statistics);
        QFETCH(bool, panel);
        QList<qint64> previous;
        // Two windows for the same id, one after the other; the second must show the same pictures
        // in the same order as the first.
        for (int round = 0; round < 2; ++round) {
            AspectRatioWindowController window(9401, QStringLiteral("pictures"));
            window.connection().didUpdateNetworkStatus(QStringLiteral("9401"), statistics);
            if (panel) {
                window.keyMappingPanelController().setKeyMappingPanelVisible(true);
                QVERIFY(window.keyMappingPanelController().keyMappingPanelView());
            }
            // grab() paints the window into a pixmap without showing it, so pictures made while
            // painting exist before the keys are read.
            window.window()->grab();
            const QList<qint64> keys = pictureKeys(window.window());
            // At least 12 pictures shows the buttons and labels were found; a 0 would mean a
            // picture with no stable key.
            QVERIFY(keys.size() >= 12);
            QVERIFY(!keys.contains(0));
            if (round > 0) {
                QCOMPARE(keys, previous);
            }
            previous = keys;
        }
    }

    void languageChangeRetitlesTheButtons() {
        AspectRatioWindowController window(14, QStringLiteral("titles"));
        // Blanks two titles so the refresh below must set them again.
        window.controlButtonController()
            .controlButton(ControlButtonID::rotation)
            ->setText(QString());
        window.controlButtonController().pingBtn()->setText(QString());
        // Posting the notification makes the controller retitle its buttons: rotation gets its
        // title back, the ping button shows "0ms" again, and the back button stays empty.
        NotificationCenter::defaultCenter().post(QStringLiteral("languageDidChange"));
        QCOMPARE(window.controlButtonController().controlButton(ControlButtonID::rotation)->text(),
                 QStringLiteral("旋转"));
        QCOMPARE(window.controlButtonController().controlButton(ControlButtonID::back)->text(),
                 QString());
        QCOMPARE(window.controlButtonController().pingBtn()->text(), QStringLiteral("0ms"));
    }
};

// Creates the application object and runs every private slot as a test; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DeviceWindowTest)
#include "tst_DeviceWindow.moc"
