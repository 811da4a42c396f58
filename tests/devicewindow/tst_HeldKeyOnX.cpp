// A key held on a real X server, pressed and released through XTEST as a keyboard would, the
// server repeating it while held: the device window reads it as one press. The test runs itself
// again on an X server of its own with Qt's X platform, and its clicks in the window and on the
// pin again on one where openbox frames the windows.
#include "DeviceWindowTestSupport.h"
#include "DisplayRuns.h"
#include "KeyMappingTestSupport.h"
#include "PlayingDevices.h"
#include "SwitchingPage.h"
#include "XFakeInput.h"
#include "XServerView.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/DeviceTextInput.h"
#include "devicewindow/DeviceWindowInput.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/KeyMappingPanelView.h"
#include "devicewindow/WindowToolbarController.h"
#include "devicewindow/X11Keyboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>

namespace {

constexpr qint64 kFirst = 7201;
constexpr qint64 kSecond = 7202;
const char* const kOnOwnDisplay = "KX_HELD_KEY_ON_OWN_DISPLAY";

// Where the keyboard goes while a key is held.
enum class KeyboardGoes { nowhere, nextInTheWindow, nextOntoItsWindow, otherWindowActivated };
// What a click in the device window hits.
enum class ClickOn { panelClose, panelTitle, qualityMenuItem, pin };
// How the window stays on top while W is held.
enum class Pinned { beforeThePress, whileHeld, byANewNativeWindowWhileHeld };
struct ClickTrial {
    AspectRatioWindowController* window;
    xcb_keycode_t key;
    QPoint point;
};
// When a key held through a click goes down.
enum class KeyDown { beforeTheClick, betweenItsPressAndRelease };
constexpr xcb_keysym_t kKeysymW = 'w';
// Every key the tests press.
constexpr std::array<xcb_keysym_t, 3> kKeysymsPressed{'w', 'j', 'k'};

// What a device received as touches and text: "touch:begin", "touch:end" and "text:…".
QStringList received(qint64 id) {
    simulated(id)->drain();
    QStringList records;
    for (const TouchRecord& touch : simulated(id)->touches()) {
        if (touch.phase == TouchPhase::begin) {
            records << QStringLiteral("touch:begin");
        } else if (touch.phase == TouchPhase::end) {
            records << QStringLiteral("touch:end");
        }
    }
    for (const DeviceControl& control : simulated(id)->controls()) {
        if (control.kind == DeviceControl::Kind::text) {
            records << QStringLiteral("text:") + control.text.value_or(QString());
        }
    }
    return records;
}

bool isActive(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([window] { return window->isActiveWindow(); });
}

// The native window Qt shows the top-level `window` in now.
xcb_window_t nativeOf(const QWidget* window) {
    return xcb_window_t(window->windowHandle()->winId());
}

QPoint centreOf(const QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

// The letters a device received as text.
int typed(qint64 id, QChar letter) {
    return int(received(id).count(QStringLiteral("text:") + letter));
}

// The device keys a device received, such as the volume keys.
int deviceKeys(qint64 id) {
    simulated(id)->drain();
    const QList<DeviceControl> controls = simulated(id)->controls();
    return int(std::count_if(controls.cbegin(), controls.cend(), [](const DeviceControl& control) {
        return control.kind == DeviceControl::Kind::functionKey;
    }));
}

// The key events the device windows' keyboard focus received, repeats among them, and the key
// presses other widgets received.
class KeyCounter : public QObject {
public:
    int presses = 0;
    int releases = 0;
    int pressesElsewhere = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<DeviceTextInput*>(watched)) {
            presses += event->type() == QEvent::KeyPress;
            releases += event->type() == QEvent::KeyRelease;
        } else if (watched->isWidgetType()) {
            pressesElsewhere += event->type() == QEvent::KeyPress;
        }
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(KeyboardGoes)
Q_DECLARE_METATYPE(ClickOn)
Q_DECLARE_METATYPE(KeyDown)
Q_DECLARE_METATYPE(Pinned)

class HeldKeyOnXTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    std::unique_ptr<LineCapture> m_lines;
    std::unique_ptr<CloudphoneMessageHandler> m_handler;
    SwitchingPage m_page{{kFirst, kSecond}};
    XFakeInput m_x;
    ServerView m_server;
    xcb_keycode_t m_w = 0;
    KeyCounter m_keys;
    // The client's main window, behind the device windows: a window manager gives it the keyboard
    // while the device window that had it is gone.
    std::unique_ptr<QWidget> m_mainWindow;

    static void applyMovePlan(AspectRatioWindowController* window) {
        applyPlan(window, {KeyMappingItem(KeyMappingType::move, QPointF(0.3, 0.7))});
    }

    // A click on `target` and the key of `letter`, ready in the device window that has the
    // keyboard and the move plan in force: the panel open, or the quality menu opened by a click
    // on its button; what the device received until then is forgotten.
    std::optional<ClickTrial> prepareClick(ClickOn target, char letter) {
        const std::optional<xcb_keycode_t> key = m_x.keycodeOf(xcb_keysym_t(letter));
        AspectRatioWindowController* window = key ? openForClickOn(target) : nullptr;
        if (!window) {
            return std::nullopt;
        }
        simulated(kFirst)->drain();
        simulated(kFirst)->clearRecords();
        if (!QTest::qWaitFor([this, window] { return isWhereQtHasIt(window->window()); })) {
            return std::nullopt;
        }
        return ClickTrial{window, *key, pointOf(window, target)};
    }

    // The X server has the window where Qt has it, so that a click lands where Qt shows it: a
    // window manager places and sizes a window some time after the client asked.
    bool isWhereQtHasIt(const QWidget* window) {
        return m_server.insideOf(window) == window->geometry();
    }

    AspectRatioWindowController* openForClickOn(ClickOn target) {
        if (target == ClickOn::pin) {
            m_mainWindow = std::make_unique<QWidget>();
            m_mainWindow->resize(600, 400);
            m_mainWindow->show();
            if (!QTest::qWaitForWindowExposed(m_mainWindow.get())) {
                return nullptr;
            }
        }
        AspectRatioWindowController* window = PlayingDevices::open(kFirst);
        if (!window || !isActive(window->window()) || !QTest::qWaitFor([window] {
                return window->window()->focusWidget() == window->input().deviceTextInput();
            })) {
            return nullptr;
        }
        applyMovePlan(window);
        if (target == ClickOn::pin) {
            return window;
        }
        if (target == ClickOn::qualityMenuItem) {
            m_x.click(centreOf(window->toolbarController().qualityBtn()));
            const bool open = QTest::qWaitFor([window] {
                const QMenu* menu = window->toolbarController().qualityPopupMenu();
                return menu && menu->isVisible();
            });
            return open && QTest::qWaitForWindowExposed(
                               window->toolbarController().qualityPopupMenu()->windowHandle())
                       ? window
                       : nullptr;
        }
        window->keyMappingPanelController().setKeyMappingPanelVisible(true);
        return QTest::qWaitFor([window] {
            const KeyMappingPanelView* panel =
                window->keyMappingPanelController().keyMappingPanelView();
            return panel && panel->isVisible() &&
                   window->window()->rect().contains(
                       panel->mapTo(window->window(), panel->rect().bottomRight()));
        })
                   ? window
                   : nullptr;
    }

    // Where a click on `target` goes: the panel's ✕, its title, the quality menu's item "标清",
    // the tool bar's pin.
    static QPoint pointOf(AspectRatioWindowController* window, ClickOn target) {
        if (target == ClickOn::pin) {
            return centreOf(window->toolbarController().pinButton());
        }
        if (target == ClickOn::qualityMenuItem) {
            const QMenu* menu = window->toolbarController().qualityPopupMenu();
            QAction* item = menu->actions().at(2);
            return menu->mapToGlobal(menu->actionGeometry(item).center());
        }
        const KeyMappingPanelView* panel =
            window->keyMappingPanelController().keyMappingPanelView();
        if (target == ClickOn::panelClose) {
            return centreOf(panel->closeButton());
        }
        for (const QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("按键设置")) {
                return centreOf(label);
            }
        }
        return {};
    }

    // The window is pinned or not as asked: on top as the window manager keeps it, where one
    // runs.
    bool isPinned(AspectRatioWindowController* window, bool pinned) {
        QMainWindow* shown = window->window();
        return window->toolbarController().isPinned() == pinned && shown->isVisible() &&
               shown->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint) == pinned &&
               (!m_server.hasWindowManager() ||
                m_server.hasState(shown, "_NET_WM_STATE_ABOVE") == pinned);
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(X11Keyboard::repeatWithPressesOnly());
        QVERIFY(m_x.isOpen());
        QVERIFY(m_x.setAutoRepeat(true));
        const std::optional<xcb_keycode_t> w = m_x.keycodeOf(kKeysymW);
        QVERIFY(w);
        m_w = *w;
        m_lines = std::make_unique<LineCapture>();
        QVERIFY(m_devices.setUp());
        for (const qint64 id : {kFirst, kSecond}) {
            QVERIFY(PlayingDevices::add(id));
        }
        m_handler = std::make_unique<CloudphoneMessageHandler>(
            CloudphoneMessageHandler::Environment::shared());
        m_page.handler = m_handler.get();
        DeviceWindowPageLink::install(&m_page);
        qApp->installEventFilter(&m_keys);
    }

    void cleanup() {
        for (const xcb_keysym_t keysym : kKeysymsPressed) {
            if (const std::optional<xcb_keycode_t> key = m_x.keycodeOf(keysym)) {
                m_x.release(*key);
            }
        }
        m_x.setAutoRepeat(true);
        PlayingDevices::closeAll();
        m_mainWindow.reset();
        LineCapture::clear();
    }

    void cleanupTestCase() {
        qApp->removeEventFilter(&m_keys);
        DeviceWindowPageLink::install(nullptr);
        m_handler.reset();
        m_lines.reset();
        PlayingDevices::tearDown();
    }

    // W held 1.5 s while the server repeats it: with the keyboard staying, a move contact goes
    // down once and lifts once. Where the keyboard goes to another device while W is held (下一台
    // in the same window, 下一台 onto the device's own window, another window made active), W's
    // repeats and its release act nowhere there; pressed anew, W acts there once.
    void aHeldKeyActsOnlyWhereItsPressWent_data() {
        QTest::addColumn<bool>("movePlan");
        QTest::addColumn<KeyboardGoes>("keyboardGoes");
        QTest::newRow("W held, move plan in force") << true << KeyboardGoes::nowhere;
        const std::pair<const char*, KeyboardGoes> moves[] = {
            {"through 下一台", KeyboardGoes::nextInTheWindow},
            {"through 下一台 onto the device's own window", KeyboardGoes::nextOntoItsWindow},
            {"into another window made active", KeyboardGoes::otherWindowActivated}};
        for (const auto& [name, goes] : moves) {
            QTest::addRow("W held %s, no plan", name) << false << goes;
            QTest::addRow("W held %s, move plan in force", name) << true << goes;
        }
    }
    void aHeldKeyActsOnlyWhereItsPressWent() {
        QFETCH(bool, movePlan);
        QFETCH(KeyboardGoes, keyboardGoes);
        const bool otherWindow = keyboardGoes == KeyboardGoes::nextOntoItsWindow ||
                                 keyboardGoes == KeyboardGoes::otherWindowActivated;
        AspectRatioWindowController* other = otherWindow ? PlayingDevices::open(kSecond) : nullptr;
        AspectRatioWindowController* window = PlayingDevices::open(kFirst);
        QVERIFY(window && (other || !otherWindow) && isActive(window->window()));
        QTRY_VERIFY(window->window()->focusWidget() == window->input().deviceTextInput());
        for (AspectRatioWindowController* each : {window, other}) {
            if (movePlan && each) {
                applyMovePlan(each);
            }
        }
        for (const qint64 id : {kFirst, kSecond}) {
            simulated(id)->drain();
            simulated(id)->clearRecords();
        }
        m_keys.presses = 0;
        m_keys.releases = 0;

        QElapsedTimer held;
        held.start();
        m_x.press(m_w);
        if (keyboardGoes == KeyboardGoes::nowhere) {
            // W stays down 1.5 s, the server repeating it meanwhile.
            QTest::qWait(1500);
            m_x.release(m_w);
            QTRY_COMPARE(m_keys.releases, 1);
            QVERIFY2(m_keys.presses >= 10,
                     qPrintable(QStringLiteral("%1 presses").arg(m_keys.presses)));
            QTRY_COMPARE(received(kFirst), (QStringList{"touch:begin", "touch:end"}));
            return;
        }
        // Past the server's repeat delay: the key repeats before and after the keyboard goes.
        QTRY_VERIFY(m_keys.presses >= 2);
        if (keyboardGoes == KeyboardGoes::otherWindowActivated) {
            QVERIFY(isActive(other->window()));
        } else {
            window->controlButtonController().controlButton(ControlButtonID::next)->click();
        }
        if (keyboardGoes == KeyboardGoes::nextInTheWindow) {
            QTRY_COMPARE(window->deviceID(), kSecond);
            QVERIFY(PlayingDevices::waitForFirstFrame(window) && isActive(window->window()));
            if (movePlan) {
                applyMovePlan(window);
            }
        } else if (keyboardGoes == KeyboardGoes::nextOntoItsWindow) {
            QTRY_VERIFY(other->window()->isActiveWindow());
            QVERIFY(LineCapture::logged(
                QStringLiteral("⚠️ 新设备已在其他窗口播放: %1").arg(kSecond)));
            QCOMPARE(window->deviceID(), kFirst);
        }
        // The server repeats W to the device that has the keyboard now.
        const int pressesBefore = m_keys.presses;
        QTRY_VERIFY(m_keys.presses >= pressesBefore + 10);
        QCOMPARE(received(kSecond), QStringList());
        m_x.release(m_w);
        QTRY_COMPARE(m_keys.releases, 1);
        QCOMPARE(received(kSecond), QStringList());

        m_x.press(m_w);
        m_x.release(m_w);
        const QStringList once = movePlan ? QStringList{"touch:begin", "touch:end"}
                                          : QStringList{QStringLiteral("text:w")};
        QTRY_COMPARE(received(kSecond), once);
    }

    // The keyboard comes to the window as a window manager gives it, and W goes down at once,
    // before the client has read that the focus moved: W was pressed in the window, and it acts
    // there once, until its release; also in a window pinned before.
    void aKeyPressedAsTheKeyboardComesActsThere_data() {
        QTest::addColumn<bool>("movePlan");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QStringList>("once");
        const QStringList walk{"touch:begin", "touch:end"};
        QTest::newRow("no plan") << false << false << QStringList{"text:w"};
        QTest::newRow("move plan in force") << true << false << walk;
        QTest::newRow("move plan in force, the window pinned") << true << true << walk;
    }
    void aKeyPressedAsTheKeyboardComesActsThere() {
        QFETCH(bool, movePlan);
        QFETCH(bool, pinned);
        QFETCH(QStringList, once);
        AspectRatioWindowController* window = PlayingDevices::open(kFirst);
        QVERIFY(window && isActive(window->window()));
        QTRY_VERIFY(window->window()->focusWidget() == window->input().deviceTextInput());
        if (movePlan) {
            applyMovePlan(window);
        }
        if (pinned) {
            QTRY_VERIFY(isWhereQtHasIt(window->window()));
            m_x.click(pointOf(window, ClickOn::pin));
            QTRY_VERIFY(isPinned(window, true));
        }
        QWidget other;
        other.resize(200, 200);
        other.show();
        QVERIFY(isActive(&other));
        simulated(kFirst)->drain();
        simulated(kFirst)->clearRecords();
        // W is held while the window reads the focus, and the server does not repeat it.
        QVERIFY(m_x.setAutoRepeat(false));

        // Nothing between the two lets the client read the focus.
        m_x.focus(nativeOf(window->window()));
        m_x.press(m_w);
        QTRY_VERIFY(window->input().deviceTextInput()->hasFocus());
        QTRY_COMPARE(received(kFirst), once.mid(0, 1));
        m_x.release(m_w);
        QTRY_COMPARE(received(kFirst), once);
    }

    // A key pressed right after a click in the device window, sent before the client has read
    // the click, acts as the window lets it after the click, once: the click on the panel's ✕
    // closed it, so a mapped key walks and a letter types; the open panel maps no key, so after
    // a click on its title a mapped key types; the keyboard comes back from the quality menu.
    void aKeyPressedRightAfterAClickActsInTheWindow_data() {
        QTest::addColumn<ClickOn>("target");
        QTest::addColumn<char>("letter");
        QTest::addColumn<QStringList>("once");
        const QStringList walk{"touch:begin", "touch:end"};
        QTest::newRow("W after the click on ✕") << ClickOn::panelClose << 'w' << walk;
        QTest::newRow("J after the click on ✕")
            << ClickOn::panelClose << 'j' << QStringList{"text:j"};
        QTest::newRow("W after a click on the panel's title")
            << ClickOn::panelTitle << 'w' << QStringList{"text:w"};
        QTest::newRow("W after a click on a quality menu item")
            << ClickOn::qualityMenuItem << 'w' << walk;
        QTest::newRow("J after a click on a quality menu item")
            << ClickOn::qualityMenuItem << 'j' << QStringList{"text:j"};
    }
    void aKeyPressedRightAfterAClickActsInTheWindow() {
        QFETCH(ClickOn, target);
        QFETCH(char, letter);
        QFETCH(QStringList, once);
        const std::optional<ClickTrial> trial = prepareClick(target, letter);
        QVERIFY(trial);
        // Held while the client reads the click, the key is not repeated.
        QVERIFY(m_x.setAutoRepeat(false));

        m_x.click(trial->point);
        m_x.press(trial->key);
        QTRY_COMPARE(received(kFirst), once.mid(0, 1));
        m_x.release(trial->key);
        QTRY_COMPARE(received(kFirst), once);
    }

    // A key that typed text goes on typing through a click in the window while the server
    // repeats it, even where the closed panel lets the move plan map it: held before the click
    // on the panel's ✕, its title or the pin, or pressed between the press and the release of
    // the click on ✕. A key pressed in the open quality menu is the menu's until its release,
    // though held on after a click on an item closed the menu. Pressed anew, the key acts once.
    void aKeyHeldThroughAClickStaysWithItsPress_data() {
        QTest::addColumn<ClickOn>("target");
        QTest::addColumn<char>("letter");
        QTest::addColumn<KeyDown>("down");
        QTest::addColumn<bool>("typesOn");
        QTest::addColumn<QStringList>("anew");
        const QStringList j{"text:j"};
        QTest::newRow("J held through the click on ✕")
            << ClickOn::panelClose << 'j' << KeyDown::beforeTheClick << true << j;
        QTest::newRow("W pressed during the click on ✕")
            << ClickOn::panelClose << 'w' << KeyDown::betweenItsPressAndRelease << true
            << QStringList{"touch:begin", "touch:end"};
        QTest::newRow("J held through a click on the panel's title")
            << ClickOn::panelTitle << 'j' << KeyDown::beforeTheClick << true << j;
        QTest::newRow("J pressed in the quality menu, held through a click on an item")
            << ClickOn::qualityMenuItem << 'j' << KeyDown::beforeTheClick << false << j;
        QTest::newRow("J held through a click on the pin")
            << ClickOn::pin << 'j' << KeyDown::beforeTheClick << true << j;
    }
    void aKeyHeldThroughAClickStaysWithItsPress() {
        QFETCH(ClickOn, target);
        QFETCH(char, letter);
        QFETCH(KeyDown, down);
        QFETCH(bool, typesOn);
        QFETCH(QStringList, anew);
        const std::optional<ClickTrial> trial = prepareClick(target, letter);
        QVERIFY(trial);
        const xcb_keycode_t key = trial->key;
        const xcb_window_t native = nativeOf(trial->window->window());
        m_x.movePointer(trial->point);
        m_keys.presses = 0;
        m_keys.releases = 0;
        m_keys.pressesElsewhere = 0;

        if (down == KeyDown::beforeTheClick) {
            m_x.press(key);
            QTRY_VERIFY(m_keys.presses + m_keys.pressesElsewhere > 0);
        }
        m_x.pressButton();
        if (down == KeyDown::betweenItsPressAndRelease) {
            m_x.press(key);
        }
        m_x.releaseButton();
        if (target == ClickOn::panelClose) {
            QTRY_VERIFY(!trial->window->keyMappingPanelController().isKeyMappingPanelVisible());
        } else if (target == ClickOn::qualityMenuItem) {
            QTRY_VERIFY(!trial->window->toolbarController().qualityPopupMenu());
        } else if (target == ClickOn::pin) {
            QTRY_VERIFY(isPinned(trial->window, true));
        }
        // The server repeats the key to the window now.
        const int typedBefore = typed(kFirst, QLatin1Char(letter));
        const int pressesBefore = m_keys.presses;
        QTRY_VERIFY(m_keys.presses >= pressesBefore + 10);
        m_x.release(key);
        QTRY_COMPARE(m_keys.releases, 1);
        const int typedAfter = typed(kFirst, QLatin1Char(letter)) - typedBefore;
        if (typesOn) {
            QVERIFY2(typedAfter >= 10, qPrintable(QString::number(typedAfter)));
        } else {
            QCOMPARE(typedAfter, 0);
        }
        simulated(kFirst)->clearRecords();
        m_x.press(key);
        m_x.release(key);
        QTRY_COMPARE(received(kFirst), anew);
        // The pin changed the level of the native window the window had.
        QCOMPARE(nativeOf(trial->window->window()), native);
    }

    // W, which the move plan maps, held while the window is pinned, or held through the click on
    // the pin or through a native window Qt makes anew for the window, and through a click on
    // 音量high: one contact, from W's press until its release. After another click on the pin, W
    // pressed anew puts its contact down after the first one ended.
    void aMappedKeyKeepsOneContactThroughThePin_data() {
        QTest::addColumn<Pinned>("pinned");
        QTest::newRow("pinned, then W held") << Pinned::beforeThePress;
        QTest::newRow("W held through the click on the pin") << Pinned::whileHeld;
        QTest::newRow("W held through a new native window") << Pinned::byANewNativeWindowWhileHeld;
    }
    void aMappedKeyKeepsOneContactThroughThePin() {
        QFETCH(Pinned, pinned);
        const std::optional<ClickTrial> trial = prepareClick(ClickOn::pin, 'w');
        QVERIFY(trial);
        AspectRatioWindowController* window = trial->window;
        xcb_window_t native = nativeOf(window->window());
        m_keys.presses = 0;
        if (pinned == Pinned::beforeThePress) {
            m_x.click(trial->point);
            QTRY_VERIFY(isPinned(window, true));
        }

        m_x.press(m_w);
        QTRY_COMPARE(received(kFirst), QStringList{"touch:begin"});
        // Past the server's repeat delay.
        QTRY_VERIFY(m_keys.presses >= 2);
        if (pinned == Pinned::whileHeld) {
            m_x.click(trial->point);
            QTRY_VERIFY(isPinned(window, true));
        } else if (pinned == Pinned::byANewNativeWindowWhileHeld) {
            // As a window's flags change in Qt: the native window made again, hidden until shown.
            window->window()->setWindowFlag(Qt::WindowStaysOnTopHint);
            window->window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(window->window()));
            native = nativeOf(window->window());
            QTRY_VERIFY(isWhereQtHasIt(window->window()));
        }
        m_x.click(
            centreOf(window->controlButtonController().controlButton(ControlButtonID::volumeUp)));
        QTRY_COMPARE(deviceKeys(kFirst), 1);
        // The server repeats W to the window after the click.
        const int pressesBefore = m_keys.presses;
        QTRY_VERIFY(m_keys.presses >= pressesBefore + 10);
        QCOMPARE(received(kFirst), QStringList{"touch:begin"});
        m_x.release(m_w);
        QTRY_COMPARE(received(kFirst), (QStringList{"touch:begin", "touch:end"}));

        const bool nowPinned = !window->toolbarController().isPinned();
        m_x.click(trial->point);
        QTRY_VERIFY(isPinned(window, nowPinned));
        m_x.press(m_w);
        m_x.release(m_w);
        QTRY_COMPARE(received(kFirst),
                     (QStringList{"touch:begin", "touch:end", "touch:begin", "touch:end"}));
        QCOMPARE(nativeOf(window->window()), native);
    }

    // J held during a key capture with the panel open: the slot becomes J once the delay has
    // passed since the press, while the server still repeats J, and no repeat draws the markers
    // again. J is the capture's until it is let go: its later repeats type nothing, and K pressed
    // meanwhile makes no J+K. Pressed anew, J types one j (the open panel maps no key).
    void keyCaptureReadsAHeldKeyAsOnePress() {
        AspectRatioWindowController* window = PlayingDevices::open(kFirst);
        QVERIFY(window && isActive(window->window()));
        QTRY_VERIFY(window->window()->focusWidget() == window->input().deviceTextInput());
        KeyMappingItem tap(KeyMappingType::tap, QPointF(0.4, 0.6));
        tap.windowsKey = 'E';
        applyPlan(window, {tap});
        window->keyMappingPanelController().setKeyMappingPanelVisible(true);
        const std::optional<xcb_keycode_t> j = m_x.keycodeOf('j');
        const std::optional<xcb_keycode_t> k = m_x.keycodeOf('k');
        QVERIFY(j && k);
        KeyMappingViewModel& model = window->keyMappingViewModel();
        model.beginKeyCapture(tap.id, std::nullopt);
        simulated(kFirst)->drain();
        simulated(kFirst)->clearRecords();
        m_keys.presses = 0;
        m_keys.releases = 0;
        const auto markerLines = [] {
            return LineCapture::console().filter(QStringLiteral("[KEYMAPPING] id=")).size();
        };

        QElapsedTimer held;
        held.start();
        m_x.press(*j);
        // Past the server's repeat delay, J repeats.
        QTRY_VERIFY(m_keys.presses >= 2);
        const qsizetype linesBeforeRepeats = markerLines();
        QTRY_COMPARE_WITH_TIMEOUT(model.keyMappingStatusText, QStringLiteral("已设置按键：J"),
                                  10000);
        const qint64 committedAfter = held.elapsed();
        const int pressesUntilCommit = m_keys.presses;
        QTRY_VERIFY(m_keys.presses >= pressesUntilCommit + 10);
        QCOMPARE(received(kFirst), QStringList());
        m_x.press(*k);
        m_x.release(*k);
        m_x.release(*j);
        QTRY_COMPARE(m_keys.releases, 2);
        QVERIFY2(pressesUntilCommit >= 10, qPrintable(QString::number(pressesUntilCommit)));
        QCOMPARE_GE(committedAfter, qint64(model.captureCommitDelay * 1000));
        QCOMPARE(model.keyMappings.first().markerTitle(), QStringLiteral("J"));
        // Drawn again for the commit alone.
        QCOMPARE(markerLines() - linesBeforeRepeats, 1);
        m_x.press(*j);
        m_x.release(*j);
        QTRY_COMPARE(received(kFirst), (QStringList{"text:k", "text:j"}));
    }
};

// On first start the test brings up an X server of its own and runs itself again there, then on
// one with openbox for the clicks in the window and on the pin. A native window made again is
// placed anew by a window manager: that row runs without one.
int main(int argc, char* argv[]) {
    using Manager = VirtualDisplay::WindowManager;
    const QList<DisplayRun> runs{
        {},
        {VirtualDisplay::kDefaultScreen,
         Manager::openbox,
         {"aKeyHeldThroughAClickStaysWithItsPress",
          "aMappedKeyKeepsOneContactThroughThePin:pinned, then W held",
          "aMappedKeyKeepsOneContactThroughThePin:W held through the click on the pin"}},
    };
    return execOnDisplays<HeldKeyOnXTest>(argc, argv, kOnOwnDisplay, runs);
}

#include "tst_HeldKeyOnX.moc"
