/*
 * Drives device windows against simulated playing devices. It checks the button strips, the keys
 * the buttons send, snapshot saving, device switching, the toolbar's quality, pin and input-sync
 * items, and the idle disconnect or idle quality reduction. Through the window environment, the
 * test clock m_now reaches the windows, so a test can move idle time forward by whole seconds
 * while the real idle timer ticks every 10 ms. RecordingPageLink records what the windows tell the
 * page, and the FileRevealer handler collects the files they ask to show. initTestCase installs
 * these once, cleanup resets windows, input sync, the reduce-bitrate setting and every record
 * after each test, and cleanupTestCase puts the standard pieces back.
 */
#include "DeviceWindowTestSupport.h"
#include "KeyMappingTestSupport.h"
#include "PlayingDevices.h"
#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/ConnectionSpinner.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/DeviceStreamConnection.h"
#include "devicewindow/DeviceTextInput.h"
#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/DeviceWindowInput.h"
#include "devicewindow/FileRevealer.h"
#include "devicewindow/IdlePolicy.h"
#include "devicewindow/KeyMappingMarkerView.h"
#include "devicewindow/KeyMappingOverlayController.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/WindowActiveManager.h"
#include "devicewindow/WindowGeometryController.h"
#include "devicewindow/WindowManager.h"
#include "devicewindow/WindowToolbarController.h"
#include "foundation/concurrency/NotificationCenter.h"
#include "foundation/concurrency/NotificationNames.h"
#include "foundation/settings/SettingsManager.h"
#include "session/CloudPhoneCommunicator.h"
#include "session/CloudPhonePlayerView.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QWindow>

namespace {

// Keeps the simulated device's recorded controls of one kind in their recorded order, so a test
// can compare the exact list sent, for example an empty list when none of that kind arrived.
QList<DeviceControl> controlsOf(qint64 id, DeviceControl::Kind kind) {
    QList<DeviceControl> found;
    for (const DeviceControl& control : simulated(id)->controls()) {
        if (control.kind == kind) {
            found << control;
        }
    }
    return found;
}

// Counts captured console lines that contain part, each line counting once however often part
// occurs in it; tests use it to count start and stop play lines for a device.
int consoleCount(const QString& part) {
    int count = 0;
    for (const QString& line : LineCapture::console()) {
        count += line.contains(part) ? 1 : 0;
    }
    return count;
}

// Returns the first action of the menu whose text equals title exactly, or nullptr when no entry
// matches.
QAction* menuEntry(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

class DeviceWindowControlsTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    // Made in initTestCase and reset in cleanupTestCase before the devices are torn down, so
    // console lines are captured for the whole run.
    std::unique_ptr<LineCapture> m_lines;
    // Holds page messages as strings such as "open:12345:1"; cleanup empties it after every test.
    RecordingPageLink m_link;
    // Every file the revealer handler was asked to show, in request order.
    QList<QUrl> m_revealed;
    // Starts 1000 hours past the steady clock's epoch; advance is the only code here that moves
    // it, so idle time seen by a window is the sum of advance calls since its last interaction.
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
    // The windows' idle check runs this often here, so that the tests see its real ticks.
    static constexpr std::chrono::milliseconds kIdleCheck{10};

    // The idle check of the tests' windows: their clock is the test's.
    DeviceWindowEnvironment environment() {
        // Only the clock and the idle check interval differ from the standard environment; the
        // clock lambda captures this, which is why cleanupTestCase puts the standard environment
        // back before the test object goes away.
        DeviceWindowEnvironment environment = DeviceWindowEnvironment::standard();
        environment.clock = [this] { return m_now; };
        environment.idleCheckInterval = kIdleCheck;
        return environment;
    }

    // A playing window, with what its opening sent and wrote forgotten.
    static AspectRatioWindowController* openPlaying(qint64 id) {
        // Opening can fail and return null; only a real window gets its records cleared, and every
        // caller checks the pointer with QVERIFY.
        AspectRatioWindowController* window = PlayingDevices::open(id);
        if (window) {
            simulated(id)->clearRecords();
            LineCapture::clear();
        }
        return window;
    }

    // Moving the clock fires nothing by itself: a window sees the new time only at its next idle
    // check tick.
    void advance(int seconds) { m_now += std::chrono::seconds(seconds); }

    // True once the window's idle check has run `count` more times.
    static bool idleChecksRan(AspectRatioWindowController* window, int count) {
        // The spy is attached before waiting so only ticks after the call count; qWaitFor spins
        // the event loop until the count is reached or its timeout passes, returning false then.
        // At 10 ms a tick, two ticks take about 20 ms.
        QSignalSpy ticks(window->idlePolicy().idleDisconnectTimer(), &QTimer::timeout);
        return QTest::qWaitFor([&ticks, count] { return ticks.count() >= count; });
    }

    // Nobody used the window for 180 s: its stream stops.
    bool idleOut(AspectRatioWindowController* window) {
        // 180 s matches the operation timeout idleDisconnectsAndReconnects expects, so the next
        // idle check after this advance stops the stream.
        advance(180);
        return QTest::qWaitFor(
            [window] { return window->idlePolicy().isCloudPhoneDisconnectedForIdle(); });
    }

    // The setting is written before the notification is posted so observers of the notification
    // read the new value; std::nullopt clears the setting, as cleanup does.
    static void setReduceMode(const std::optional<QString>& value) {
        SettingsManager::shared().set(value, SettingKey::reduceBitrateMode);
        NotificationCenter::defaultCenter().post(NotificationNames::reduceBitrateMode);
    }

private Q_SLOTS:
    // The environment goes to the WindowManager last, so windows it opens during the tests use the
    // test clock and the 10 ms check.
    void initTestCase() {
        m_lines = std::make_unique<LineCapture>();
        QVERIFY(m_devices.setUp());
        DeviceWindowPageLink::install(&m_link);
        FileRevealer::setHandler([this](const QUrl& file) { m_revealed << file; });
        WindowManager::shared().setWindowEnvironment(environment());
    }

    // Runs after each test function and each data row, so every test starts with no windows, no
    // input sync, no reduce mode and empty records.
    void cleanup() {
        PlayingDevices::closeAll();
        communicator().disableInputSync();
        SettingsManager::shared().set(std::nullopt, SettingKey::reduceBitrateMode);
        m_link.messages.clear();
        m_revealed.clear();
        LineCapture::clear();
    }

    // Undoes initTestCase, restoring the standard environment before the handlers and the captured
    // lines go.
    void cleanupTestCase() {
        WindowManager::shared().setWindowEnvironment(DeviceWindowEnvironment::standard());
        FileRevealer::setHandler({});
        DeviceWindowPageLink::install(nullptr);
        m_lines.reset();
        PlayingDevices::tearDown();
    }

    // A window built directly, with no stream. At 373×700 the right strip stacks 8 buttons at a 46
    // px pitch, for example the fourth at y = 3 × 46 = 138, and never holds the install button.
    // The bottom strip splits its width into three buttons, allowing 1 px for rounding.
    void stripsHoldTheirButtons() {
        AspectRatioWindowController window(9200, QStringLiteral("strips"));
        window.window()->resize(373, 700);
        window.layoutViewTree();
        const QList<QAbstractButton*> right = window.rightButtonsContainer()->buttons();
        QCOMPARE(right.size(), 8);
        for (int i = 0; i < right.size(); ++i) {
            QCOMPARE(right[i]->geometry(), QRect(0, i * 46, 40, 40));
            QVERIFY(right[i] !=
                    window.controlButtonController().controlButton(ControlButtonID::install));
            QVERIFY(!right[i]->icon().isNull());
        }
        const QList<QAbstractButton*> bottom = window.bottomButtonsContainer()->buttons();
        QCOMPARE(bottom.size(), 3);
        const int stripWidth = window.bottomButtonsContainer()->width();
        for (QAbstractButton* button : bottom) {
            QVERIFY(qAbs(button->width() - stripWidth / 3) <= 1);
        }
    }

    // Every title of the right strip shows whole in its 40-pixel button, with room to spare at
    // both ends, in the texts the window has always used.
    void rightStripTitlesAreWhole_data() {
        QTest::addColumn<ControlButtonID>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("ping at its longest") << ControlButtonID::ping << "999ms";
        QTest::newRow("volume up") << ControlButtonID::volumeUp << "音量high";
        QTest::newRow("volume down") << ControlButtonID::volumeDown << "音量low";
        QTest::newRow("rotation") << ControlButtonID::rotation << "旋转";
        QTest::newRow("snapshot") << ControlButtonID::snapshot << "截图";
        QTest::newRow("key mapping") << ControlButtonID::keyboardMapping << "按键";
        QTest::newRow("previous") << ControlButtonID::previous << "上一台";
        QTest::newRow("next") << ControlButtonID::next << "下一台";
    }
    void rightStripTitlesAreWhole() {
        QFETCH(ControlButtonID, button);
        QFETCH(QString, title);
        AspectRatioWindowController window(9201, QStringLiteral("titles"));
        // Feeds an rtt of 999 before showing the window, so the ping button carries its widest
        // title when it is measured.
        window.connection().didUpdateNetworkStatus(QStringLiteral("9201"),
                                                   {{QStringLiteral("rtt"), 999}});
        window.showWindow();
        // QTRY waits because the ping title may only be set after an event loop turn.
        QTRY_COMPARE(window.controlButtonController().pingBtn()->text(), QStringLiteral("999ms"));
        QAbstractButton* shown = window.controlButtonController().controlButton(button);
        QVERIFY(window.rightButtonsContainer()->buttons().contains(shown));
        QCOMPARE(shown->text(), title);
        QCOMPARE(shown->size(), QSize(40, 40));

        // The style draws the title inside the button's frame and elides what is wider.
        const int frame = shown->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, shown);
        // Space inside the frame on both sides; for example, with a 2 px frame the 40 px button
        // leaves 36 px, and the title plus a margin at each end must fit in that.
        const int contentWidth = shown->width() - 2 * frame;
        const int textWidth = QFontMetrics(shown->font()).horizontalAdvance(title);
        QVERIFY2(textWidth + 2 * ControlButtonStrip::kTitleMargin <= contentWidth,
                 qPrintable(QStringLiteral("%1 px of %2").arg(textWidth).arg(contentWidth)));
        // The font may shrink to make a title fit, but only within the smallest and the normal
        // title pixel sizes.
        QVERIFY(shown->font().pixelSize() >= ControlButtonStrip::kSmallestTitlePixelSize);
        QVERIFY(shown->font().pixelSize() <= ControlButtonStrip::kTitlePixelSize);
        // Keeps a picture of the strip for inspection next to the test results.
        saveArtifact(window.rightButtonsContainer(), QStringLiteral("device-window-right-strip"));
    }

    // The function key code the device must receive for each button.
    void deviceButtonsSendKeys_data() {
        QTest::addColumn<ControlButtonID>("button");
        QTest::addColumn<qint64>("code");
        QTest::newRow("back") << ControlButtonID::back << qint64(1);
        QTest::newRow("home") << ControlButtonID::home << qint64(2);
        QTest::newRow("overview") << ControlButtonID::overview << qint64(3);
        QTest::newRow("volume down") << ControlButtonID::volumeDown << qint64(4);
        QTest::newRow("volume up") << ControlButtonID::volumeUp << qint64(5);
    }
    void deviceButtonsSendKeys() {
        QFETCH(ControlButtonID, button);
        QFETCH(qint64, code);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        window->controlButtonController().controlButton(button)->click();
        // The whole recorded list is compared, so each click must send exactly one function key
        // with this code.
        const DeviceControl key{DeviceControl::Kind::functionKey, code, 0, std::nullopt};
        QTRY_COMPARE(controlsOf(12345, DeviceControl::Kind::functionKey),
                     QList<DeviceControl>{key});
    }

    // previous and next go to the page, not the device: previous sends "open:12345:1", then next
    // sends "open:12345:0", in click order.
    void adjacentDevicesAskThePage() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        window->controlButtonController().controlButton(ControlButtonID::previous)->click();
        window->controlButtonController().controlButton(ControlButtonID::next)->click();
        QCOMPARE(m_link.messages,
                 (QStringList{QStringLiteral("open:12345:1"), QStringLiteral("open:12345:0")}));
    }

    // Each device-action button gets two rows, one with another device active and one after an
    // idle stop, for 16 rows in all.
    void guardsDropDeviceActions_data() {
        QTest::addColumn<ControlButtonID>("button");
        QTest::addColumn<bool>("idle");  // false: another window is the active one
        const QList<std::pair<const char*, ControlButtonID>> buttons{
            {"back", ControlButtonID::back},
            {"home", ControlButtonID::home},
            {"overview", ControlButtonID::overview},
            {"volume up", ControlButtonID::volumeUp},
            {"volume down", ControlButtonID::volumeDown},
            {"snapshot", ControlButtonID::snapshot},
            {"previous", ControlButtonID::previous},
            {"next", ControlButtonID::next},
        };
        for (const auto& [name, id] : buttons) {
            QTest::addRow("%s, inactive", name) << id << false;
            QTest::addRow("%s, idle", name) << id << true;
        }
    }
    void guardsDropDeviceActions() {
        QFETCH(ControlButtonID, button);
        QFETCH(bool, idle);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        if (idle) {
            QVERIFY(idleOut(window));
            // The idle stop's own records are cleared, so only what the click causes is checked.
            simulated(12345)->clearRecords();
        } else {
            // Marks a different device as active, so this window is no longer the active one.
            WindowActiveManager::shared().setActiveDevice(4242);
        }
        window->controlButtonController().controlButton(button)->click();
        simulated(12345)->drain();
        // Proves that nothing reaches the device or the page in that time.
        QTest::qWait(20);
        QVERIFY(simulated(12345)->controls().isEmpty());
        QVERIFY(simulated(12345)->previewRequests().isEmpty());
        QVERIFY(m_link.messages.isEmpty());
    }

    void snapshotIsSavedAndRevealed() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        const QString downloads =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // The expected file sits in the download folder and is named after the device id; any old
        // copy is removed first so it cannot pass for a new save.
        const QString path = QDir(downloads).filePath(QStringLiteral("12345截图.webp"));
        QFile::remove(path);

        window->controlButtonController().controlButton(ControlButtonID::snapshot)->click();
        QTRY_COMPARE(m_revealed.size(), 1);
        QCOMPARE(m_revealed.first().toLocalFile(), path);
        // The single preview request must ask for a 720×1280 WebP image at quality 100.
        const QList<PreviewRequest> requests = simulated(12345)->previewRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().size.width(), 720u);
        QCOMPARE(requests.first().size.height(), 1280u);
        QCOMPARE(requests.first().quality, 100);
        QCOMPARE(requests.first().format, quint8(ImageFormat::webP));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A WebP file starts with a RIFF header, and decoding it proves the bytes are a real
        // image.
        QVERIFY(bytes.startsWith("RIFF"));
        QVERIFY(!QImage::fromData(bytes, "WEBP").isNull());
        QVERIFY(LineCapture::logged(QStringLiteral("✅ 保存成功: ") + path));
        QVERIFY(LineCapture::logContains(QStringLiteral("预览图： deviceID：12345 image:")));
        QFile::remove(path);
    }

    // The picture is of the device shown at the click, and named after it.
    void snapshotAnsweredAfterASwitchNamesItsDevice() {
        AspectRatioWindowController* window = openPlaying(12345);
        // The switch happens after the click and before the answer arrives; the file must still
        // carry 12345, the device shown when the button was pressed.
        QVERIFY(window && PlayingDevices::add(679));
        window->controlButtonController().controlButton(ControlButtonID::snapshot)->click();
        window->switchToDevice(679, QStringLiteral("P3"));
        QTRY_COMPARE(m_revealed.size(), 1);
        QCOMPARE(m_revealed.first().fileName(), QStringLiteral("12345截图.webp"));
        QFile::remove(m_revealed.first().toLocalFile());
    }

    // Closes the window between the click and the answer. flushDeletes runs the pending deletions,
    // and the preview request still reaches the device.
    void snapshotForAClosedWindowIsDropped() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        const QString downloads =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const QStringList before = QDir(downloads).entryList(QDir::Files);
        window->controlButtonController().controlButton(ControlButtonID::snapshot)->click();
        window->close();
        PlayingDevices::flushDeletes();
        QTRY_COMPARE(simulated(12345)->previewRequests().size(), 1);
        simulated(12345)->drain();
        // Proves that the answer, when it comes, saves and reveals nothing.
        QTest::qWait(50);
        QVERIFY(m_revealed.isEmpty());
        // The whole file list of the download folder must be unchanged, so no save happened under
        // any name.
        QCOMPARE(QDir(downloads).entryList(QDir::Files), before);
        QVERIFY(!LineCapture::logContains(QStringLiteral("预览图")));
    }

    // Switching to the device already shown changes nothing: the title stays and no stop line is
    // written.
    void switchingMovesTheWindowToAnotherDevice() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window && PlayingDevices::add(678));
        WindowActiveManager::shared().setActiveDevice(12345);
        window->switchToDevice(12345, QStringLiteral("other"));
        QCOMPARE(window->window()->windowTitle(), QStringLiteral("P12345"));
        QCOMPARE(consoleCount(QStringLiteral("stopRealTimePlay")), 0);

        // A real switch moves the device id, the title and the active device to 678. It flags a
        // rotation sync for after the reconnect and stops 12345 before it starts 678, in console
        // order.
        window->switchToDevice(678, QStringLiteral("P2"));

        QCOMPARE(window->deviceID(), qint64(678));
        QCOMPARE(window->window()->windowTitle(), QStringLiteral("P2"));
        QCOMPARE(WindowActiveManager::shared().activeDeviceID(), std::optional<qint64>(678));
        QVERIFY(window->geometry().shouldSyncCloudPhoneRotationAfterReconnect());
        const QStringList console = LineCapture::console();
        const auto stop = std::find_if(console.begin(), console.end(), [](const QString& line) {
            return line.contains(QStringLiteral("stopRealTimePlay,设备:12345"));
        });
        const auto start = std::find_if(console.begin(), console.end(), [](const QString& line) {
            return line.contains(QStringLiteral("startRealTimePlay,设备:678"));
        });
        QVERIFY(stop != console.end() && start != console.end());
        QVERIFY(stop < start);
        QVERIFY(communicator().isNotPlaying(QStringLiteral("12345")));
        // The old device's streaming sessions must reach zero, and the window must get a frame
        // from the new device.
        QTRY_COMPARE(simulated(12345)->streamingSessionCount(), 0);
        QVERIFY(PlayingDevices::waitForFirstFrame(window));
    }

    // The toolbar holds a flexible space, the quality selector and the pin button. The quality
    // item's menu nests a submenu of 4 choices with only the current one checked, and the space
    // widget expands horizontally.
    void toolbarHoldsQualityAndPin() {
        AspectRatioWindowController window(9201, QStringLiteral("toolbar"));
        QCOMPARE(window.toolbarController().toolbarItemIdentifiers(),
                 (QStringList{"FlexibleSpace", "QualitySelector", "PinWindow"}));
        QCOMPARE(window.toolbarController().qualityBtn()->text(), QStringLiteral("高清"));
        QCOMPARE(window.toolbarController().qualityToolbarItem()->text(), QStringLiteral("高清"));
        QMenu* form = window.toolbarController().qualityToolbarItem()->menu();
        QVERIFY(form);
        QMenu* choices = form->actions().first()->menu();
        QCOMPARE(choices->actions().size(), 4);
        QVERIFY(menuEntry(choices, QStringLiteral("高清"))->isChecked());
        QVERIFY(!menuEntry(choices, QStringLiteral("超清"))->isChecked());
        QCOMPARE(window.toolbarController().pinButton()->property("imageName").toString(),
                 QStringLiteral("pin_normal"));
        const auto* space =
            qobject_cast<QWidgetAction*>(window.toolbarController().toolbar()->actions().first());
        QCOMPARE(space->defaultWidget()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }

    void inputSyncItemPausesAndResumes() {
        AspectRatioWindowController* leader = openPlaying(12345);
        AspectRatioWindowController* follower = openPlaying(12346);
        QVERIFY(leader && follower);
        // Makes 12345 lead and 12346 follow, so only the leader's toolbar gains the toggle, placed
        // before the quality selector.
        communicator().enableInputSync(QStringLiteral("12345"), {QStringLiteral("12346")});
        leader->updateInputSyncToolbarItem();
        follower->updateInputSyncToolbarItem();
        QCOMPARE(leader->toolbarController().toolbarItemIdentifiers(),
                 (QStringList{"FlexibleSpace", "InputSyncToggle", "QualitySelector", "PinWindow"}));
        QCOMPARE(follower->toolbarController().toolbarItemIdentifiers().count("InputSyncToggle"),
                 0);
        // Lets the toolbar lay out before the toggle's visibility is checked.
        QCoreApplication::processEvents();
        QVERIFY(
            leader->toolbarController().inputSyncToolbarButton()->isVisibleTo(leader->window()));
        saveArtifact(leader->toolbarController().toolbar(),
                     QStringLiteral("device-window-toolbar-input-sync"));

        struct Step {
            int status;
            QString title;
            QString image;
            QColor tint;
        };
        // The state after each click: the first click pauses the sync that enableInputSync started
        // and sends status 0; the second resumes it and sends status 1.
        const QList<Step> steps{{0, "启动同步", "play.fill", QColor(52, 199, 89)},
                                {1, "暂停同步", "pause.fill", QColor(255, 149, 0)}};
        for (const Step& step : steps) {
            m_link.messages.clear();
            leader->toolbarController().inputSyncToolbarButton()->click();
            QCOMPARE(m_link.messages, QStringList{QStringLiteral("status:%1").arg(step.status)});
            QCOMPARE(communicator().isInputSyncEnabled(), step.status == 1);
            QToolButton* button = leader->toolbarController().inputSyncToolbarButton();
            QCOMPARE(button->text(), step.title);
            QCOMPARE(button->property("imageName").toString(), step.image);
            QCOMPARE(button->property("tint").value<QColor>(), step.tint);
            QCOMPARE(leader->toolbarController().inputSyncToolbarItem()->toolTip(), step.title);
        }

        // The item of a window whose device no longer leads, not yet taken down: a click on it
        // changes nothing and tells the page nothing.
        m_link.messages.clear();
        // The roles swap so 12346 leads, while the old leader's item is still shown.
        communicator().enableInputSync(QStringLiteral("12346"), {QStringLiteral("12345")});
        QVERIFY(communicator().isInputSyncEnabled());
        leader->toolbarController().inputSyncToolbarButton()->click();
        QVERIFY(m_link.messages.isEmpty());
        QVERIFY(communicator().isInputSyncEnabled());

        // Once sync is off, updating removes the toggle and its button, and the controller's
        // button pointer becomes null.
        communicator().disableInputSync();
        leader->updateInputSyncToolbarItem();
        QCOMPARE(leader->toolbarController().toolbarItemIdentifiers().count("InputSyncToggle"), 0);
        QVERIFY(!leader->toolbarController().inputSyncToolbarButton());
    }

    // The same choice made while streaming and after an idle stop.
    void qualityChoice_data() {
        QTest::addColumn<bool>("idle");
        QTest::newRow("connected") << false;
        QTest::newRow("idle-disconnected") << true;
    }
    void qualityChoice() {
        QFETCH(bool, idle);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        if (idle) {
            QVERIFY(idleOut(window));
        }
        // The choice is made through the popup menu the quality button opens; the menu is closed
        // after the trigger.
        window->toolbarController().qualityBtn()->click();
        QMenu* menu = window->toolbarController().qualityPopupMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 4);
        menuEntry(menu, QStringLiteral("流畅"))->trigger();
        menu->close();

        // While idle-disconnected the choice is dropped: the quality stays "高清" at p720, nothing
        // is logged and nothing is sent. When connected it becomes "流畅" at p360, is logged, and
        // one videoQuality control with value 1024 reaches the device.
        QCOMPARE(window->toolbarController().currentQuality(),
                 idle ? QStringLiteral("高清") : QStringLiteral("流畅"));
        QCOMPARE(window->toolbarController().qualityBtn()->text(),
                 window->toolbarController().currentQuality());
        QCOMPARE(window->toolbarController().selectedVideoQuality(),
                 idle ? VideoQuality::p720 : VideoQuality::p360);
        QCOMPARE(LineCapture::logged(QStringLiteral("切换到清晰度: 流畅-3")), !idle);
        if (!idle) {
            const DeviceControl rate{DeviceControl::Kind::videoQuality, 1024, 0, std::nullopt};
            QTRY_COMPARE(controlsOf(12345, DeviceControl::Kind::videoQuality),
                         QList<DeviceControl>{rate});
        } else {
            // Proves that no quality change reaches the device in that time.
            QTest::qWait(20);
            QVERIFY(controlsOf(12345, DeviceControl::Kind::videoQuality).isEmpty());
        }
    }

    // Each click toggles the pinned state, the stays-on-top flag and the pin image; after
    // unpinning, no tint property is left. The window must stay visible after pinning, since
    // changing window flags can hide a widget.
    void pinKeepsTheWindowOnTop() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        QToolButton* pin = window->toolbarController().pinButton();
        pin->click();
        QVERIFY(window->toolbarController().isPinned());
        QVERIFY(window->window()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->window()->isVisible());
        QCOMPARE(pin->property("imageName").toString(), QStringLiteral("pin_selected"));
        pin->click();
        QVERIFY(!window->toolbarController().isPinned());
        QVERIFY(!(window->window()->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(pin->property("imageName").toString(), QStringLiteral("pin_normal"));
        QVERIFY(!pin->property("tint").isValid());

        // With another device active, a click on pin leaves the window unpinned.
        WindowActiveManager::shared().setActiveDevice(4242);
        pin->click();
        QVERIFY(!window->toolbarController().isPinned());
        QVERIFY(!(window->window()->windowFlags() & Qt::WindowStaysOnTopHint));
    }

    // The standard check runs every 15000 ms, and the timer is active from construction even for a
    // window with no stream.
    void idleCheckRunsEvery15Seconds() {
        QCOMPARE(DeviceWindowEnvironment::standard().idleCheckInterval,
                 std::chrono::milliseconds(15000));
        AspectRatioWindowController window(9203, QStringLiteral("standard"),
                                           DeviceWindowEnvironment::standard());
        QCOMPARE(window.idlePolicy().idleDisconnectTimer()->interval(), 15000);
        QVERIFY(window.idlePolicy().idleDisconnectTimer()->isActive());
    }

    // Normal mode: the idle disconnect is on, the operation timeout is 180 s, and the check runs
    // at the test's 10 ms.
    void idleDisconnectsAndReconnects() {
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        const IdlePolicy& idle = window->idlePolicy();
        QVERIFY(idle.isCloudPhoneIdleDisconnectEnabled());
        QCOMPARE(window->connection().realTimeOptions().operationTimeout, 180);
        QCOMPARE(idle.idleDisconnectTimer()->interval(), int(kIdleCheck.count()));
        QVERIFY(idle.idleDisconnectTimer()->isActive());

        // At 179 s, two further checks leave the stream playing; one more second, 180 s in all,
        // makes a check stop it. The reconnect overlay and button then show with the loading
        // indicator still.
        advance(179);
        QVERIFY(idleChecksRan(window, 2));
        QVERIFY(!idle.isCloudPhoneDisconnectedForIdle());
        QVERIFY(!communicator().isNotPlaying(QStringLiteral("12345")));

        advance(1);
        QTRY_VERIFY(idle.isCloudPhoneDisconnectedForIdle());
        QVERIFY(communicator().isNotPlaying(QStringLiteral("12345")));
        QTRY_COMPARE(simulated(12345)->streamingSessionCount(), 0);
        QVERIFY(isVisibleIn(window->cloudPhoneConnectionOverlay()));
        QVERIFY(isVisibleIn(window->connection().reconnectCloudPhoneButton()));
        QVERIFY(!window->connection().cloudPhoneLoadingIndicator()->isAnimating());
        saveArtifact(window->window(), QStringLiteral("device-window-reconnect"));

        // Moving the mouse is not enough: the stream stays stopped and no start line appears.
        QTest::mouseMove(window->window()->windowHandle(), QPoint(100, 200));
        QTest::mouseMove(window->window()->windowHandle(), QPoint(110, 210));
        QVERIFY(idle.isCloudPhoneDisconnectedForIdle());
        QCOMPARE(consoleCount(QStringLiteral("startRealTimePlay,设备:12345")), 0);

        // Only the reconnect button restarts the stream: one start line, a spinning indicator
        // until the first frame, then the button hides.
        window->connection().reconnectCloudPhoneButton()->click();
        QVERIFY(!idle.isCloudPhoneDisconnectedForIdle());
        QVERIFY(window->connection().cloudPhoneLoadingIndicator()->isAnimating());
        QCOMPARE(consoleCount(QStringLiteral("startRealTimePlay,设备:12345")), 1);
        QVERIFY(PlayingDevices::waitForFirstFrame(window));
        QVERIFY(!isVisibleIn(window->connection().reconnectCloudPhoneButton()));
        // Typed keys reach the device again.
        QCOMPARE(window->window()->focusWidget(), window->input().deviceTextInput());
    }

    // Reconnect after an idle stop puts a new player into the video area: the markers stay over
    // it, where with the panel open they take the clicks that start a key capture.
    void reconnectKeepsTheMarkersOverTheVideo_data() {
        // The panel is open over the plan, or shut with the plan still shown.
        QTest::addColumn<bool>("panelOpen");
        QTest::newRow("panel open") << true;
        QTest::newRow("panel shut, the plan shown") << false;
    }
    void reconnectKeepsTheMarkersOverTheVideo() {
        QFETCH(bool, panelOpen);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        // One tap marker at the centre of the video; the panel is opened once in both rows before
        // being set to the row's state.
        applyPlan(window, {KeyMappingItem(KeyMappingType::tap, QPointF(0.5, 0.5))});
        window->keyMappingPanelController().setKeyMappingPanelVisible(true);
        window->keyMappingPanelController().setKeyMappingPanelVisible(panelOpen);
        QVERIFY(idleOut(window));

        window->connection().reconnectCloudPhoneButton()->click();
        QVERIFY(PlayingDevices::waitForFirstFrame(window));
        const KeyMappingOverlayView* overlay =
            window->keyMappingOverlayController().keyMappingOverlayContainer();
        QTRY_COMPARE(overlay->markers().size(), 1);
        const QObjectList layers = window->mainView()->children();
        // A later child in the main view's list stacks above earlier ones, so the overlay's higher
        // index keeps it over the new player view.
        QCOMPARE_GT(layers.indexOf(overlay),
                    layers.indexOf(communicator().playerView(QStringLiteral("12345"))));
        const KeyMappingMarkerView* marker = overlay->markers().first();
        const QWidget* hit =
            window->mainView()->childAt(marker->mapTo(window->mainView(), marker->rect().center()));
        // With the panel open, the marker's centre hits the marker or one of its children; with
        // the panel shut, clicks there reach the view below.
        QCOMPARE(hit && (hit == marker || marker->isAncestorOf(hit)), panelOpen);
    }

    void idleReducesQualityInReduceMode() {
        // A value with surrounding whitespace and a capital letter still turns reduce mode on: the
        // idle disconnect is off and the operation timeout is 0. The other window is opened first
        // so that clicks on it can be shown not to count.
        SettingsManager::shared().set(QStringLiteral(" On\n"), SettingKey::reduceBitrateMode);
        AspectRatioWindowController* other = openPlaying(12346);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window && other);
        const IdlePolicy& idle = window->idlePolicy();
        QVERIFY(!idle.isCloudPhoneIdleDisconnectEnabled());
        QCOMPARE(window->connection().realTimeOptions().operationTimeout, 0);
        simulated(12345)->clearRecords();

        // After 180 s the stream stays up but its quality drops: one videoQuality control with
        // value 1024 is sent.
        advance(180);
        QTRY_VERIFY(idle.isVideoQualityReducedForIdle());
        QVERIFY(!idle.isCloudPhoneDisconnectedForIdle());
        const DeviceControl low{DeviceControl::Kind::videoQuality, 1024, 0, std::nullopt};
        QTRY_COMPARE(controlsOf(12345, DeviceControl::Kind::videoQuality),
                     QList<DeviceControl>{low});

        // Interaction with another window leaves this one reduced.
        QTest::mouseClick(other->mainView(), Qt::LeftButton);
        QVERIFY(idle.isVideoQualityReducedForIdle());

        // A click on this window restores it: the interaction date becomes the test clock's now,
        // and a control with value 3072 follows the 1024.
        QTest::mouseClick(window->mainView(), Qt::LeftButton);
        QVERIFY(!idle.isVideoQualityReducedForIdle());
        QVERIFY(idle.lastCloudPhoneInteractionDate() == m_now);
        const DeviceControl chosen{DeviceControl::Kind::videoQuality, 3072, 0, std::nullopt};
        QTRY_COMPARE(controlsOf(12345, DeviceControl::Kind::videoQuality), (QList{low, chosen}));
    }

    // A window with no stream is neither reduced nor disconnected even after 200 s of idle time
    // and two checks.
    void windowWithoutStreamIsNotReduced() {
        SettingsManager::shared().set(QStringLiteral("true"), SettingKey::reduceBitrateMode);
        AspectRatioWindowController window(9202, QStringLiteral("no stream"), environment());
        advance(200);
        QVERIFY(idleChecksRan(&window, 2));
        QVERIFY(!window.idlePolicy().isVideoQualityReducedForIdle());
        QVERIFY(!window.idlePolicy().isCloudPhoneDisconnectedForIdle());
    }

    // "1" switches to reduce mode and "off" keeps the disconnect mode; the idle-stopped window
    // must reconnect in both rows.
    void changingTheModeReconnects_data() {
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::newRow("reduce on") << std::optional<QString>("1");
        QTest::newRow("still disconnect") << std::optional<QString>("off");
    }
    void changingTheModeReconnects() {
        QFETCH(std::optional<QString>, setting);
        AspectRatioWindowController* window = openPlaying(12345);
        QVERIFY(window);
        QVERIFY(idleOut(window));

        // Any mode change reconnects: the idle state clears, the interaction date resets to now, a
        // rotation sync is flagged, and exactly one start line appears. The operation timeout
        // becomes 0 in reduce mode and 180 otherwise.
        setReduceMode(setting);
        const IdlePolicy& idle = window->idlePolicy();
        QVERIFY(!idle.isCloudPhoneDisconnectedForIdle());
        QVERIFY(idle.lastCloudPhoneInteractionDate() == m_now);
        QVERIFY(window->geometry().shouldSyncCloudPhoneRotationAfterReconnect());
        QCOMPARE(window->connection().realTimeOptions().operationTimeout, setting == "1" ? 0 : 180);
        QCOMPARE(consoleCount(QStringLiteral("startRealTimePlay,设备:12345")), 1);
        QVERIFY(PlayingDevices::waitForFirstFrame(window));
    }
};

// Creates the application object and runs each private slot as a test, with every _data slot
// supplying rows to the slot of the same name; the moc include is needed because the Q_OBJECT
// class lives in this .cpp.
QTEST_MAIN(DeviceWindowControlsTest)
#include "tst_DeviceWindowControls.moc"
