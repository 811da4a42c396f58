/*
 * Routes a device window's mouse, wheel and key input to key mapping and its typed text to the
 * device. The key mapping engine and its adapter are built on first use; the adapter sends the
 * engine's touches to the communicator at points from `touchViewPoint`. The text input widget is
 * also built on first use, and each hook captures a weak pointer and mostly acts only while
 * `m_isTakingInput` holds. `m_inputBuffer` and `m_markedText` are shared by reference with the
 * text input, and the view model's held-key sets are cleared from several paths.
 * `deviceWillChange` is meant to precede the focus move, and `deviceDidChange` to follow the
 * switch.
 */
#include "devicewindow/DeviceWindowInput.h"

#include "devicewindow/DeviceStreamConnection.h"
#include "devicewindow/DeviceTextInput.h"
#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/DeviceWindowGuard.h"
#include "devicewindow/DeviceWindowViews.h"
#include "devicewindow/KeyMappingInputEngine.h"
#include "devicewindow/MouseLookCursor.h"
#include "devicewindow/X11Keyboard.h"
#include "foundation/logging/ConsoleFormat.h"
#include "foundation/settings/LanguageManager.h"
#include "keymapping/KeyMappingViewModel.h"
#include "keymapping/LinuxKeyEventTranslator.h"
#include "session/CloudPhoneCommunicator.h"
#include "session/CloudPhonePlayerView.h"
#include "session/CloudPhoneTouchView.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Clamps each normalized coordinate to 0…1, then scales it by the container's size, counting a
// zero side as 1; (0.5, 1.2) in a 400 × 300 container gives (200, 300).
QPointF layoutPoint(const QPointF& normalized, const QWidget* container) {
    return {std::clamp(normalized.x(), 0.0, 1.0) * std::max(container->width(), 1),
            std::clamp(normalized.y(), 0.0, 1.0) * std::max(container->height(), 1)};
}

}  // namespace

// Key mapping's view of the window: guard and IME state come from the window's objects, and every
// touch goes to the communicator at a point mapped by `touchViewPoint`.
class DeviceWindowInput::KeyMappingInputAdapter : public KeyMappingInputHost {
public:
    explicit KeyMappingInputAdapter(DeviceWindowInput& input) : m_input(input) {}

    bool isActiveAndConnected() const override { return m_input.m_guard.isActiveAndConnected(); }
    bool isDisconnectedForIdle() const override { return m_input.m_guard.isDisconnectedForIdle(); }
    bool isIMEInputActive() const override { return m_input.m_connection.isIMEInputActive(); }
    bool isKeyMappingPanelVisible() const override { return m_input.m_isKeyMappingPanelVisible(); }
    std::optional<QSizeF> playerSize() const override {
        return m_input.m_communicator.videoSize(key());
    }

    void tap(const QPointF& point) override {
        m_input.m_communicator.simulateTap(key(), m_input.touchViewPoint(point));
    }
    void touchDown(const QPointF& point, int index) override {
        m_input.m_communicator.simulateTouchDown(key(), m_input.touchViewPoint(point), index);
    }
    void touchMove(const QPointF& point, int index) override {
        m_input.m_communicator.simulateTouchMove(key(), m_input.touchViewPoint(point), index);
    }
    void touchUp(const QPointF& point, int index) override {
        m_input.m_communicator.simulateTouchUp(key(), m_input.touchViewPoint(point), index);
    }
    void cancelTouches() override { m_input.m_communicator.cancelSimulatedTouches(key()); }
    void setCursorCaptured(bool captured) override { m_input.setMouseLookCaptured(captured); }

private:
    // Read at each call, so after a device switch the touches reach the device the window shows
    // then.
    QString key() const { return m_input.m_identity.deviceKey(); }

    DeviceWindowInput& m_input;
};

DeviceWindowInput::DeviceWindowInput(
    const DeviceWindowViews& views, const DeviceIdentity& identity, KeyMappingViewModel& viewModel,
    CloudPhoneCommunicator& communicator, const DeviceWindowGuard& guard,
    const LanguageManager& language, const DeviceStreamConnection& connection,
    std::function<bool()> isKeyMappingPanelVisible, QObject* parent)
    : QObject(parent),
      m_views(views),
      m_identity(identity),
      m_viewModel(viewModel),
      m_communicator(communicator),
      m_guard(guard),
      m_language(language),
      m_connection(connection),
      m_isKeyMappingPanelVisible(std::move(isKeyMappingPanelVisible)) {
    // From the window's first show: the keys down as X gives it the keyboard, told before any
    // key pressed after.
    X11Keyboard::watchKeysAtFocus(m_views.window);
}

DeviceWindowInput::~DeviceWindowInput() = default;

// The adapter is made first, because the engine is handed a reference to it; both are kept as
// members, so later calls return the same engine.
KeyMappingInputEngine& DeviceWindowInput::keyMappingInputEngine() {
    if (!m_keyMappingInputEngine) {
        m_keyMappingInputAdapter = std::make_unique<KeyMappingInputAdapter>(*this);
        m_keyMappingInputEngine =
            std::make_unique<KeyMappingInputEngine>(m_viewModel, *m_keyMappingInputAdapter);
    }
    return *m_keyMappingInputEngine;
}

// The engine is left untouched if it was never built; the text input is told in either case, so
// its key readers stop acting through lifted contacts.
void DeviceWindowInput::releaseKeyMappingContacts() {
    if (m_keyMappingInputEngine) {
        m_keyMappingInputEngine->stopAllTapKeyMappingTimers();
        m_keyMappingInputEngine->exitMouseLook();
        m_keyMappingInputEngine->releaseAllMoveKeyMappings();
    }
    // A key held through this does not put its contact down again by itself.
    if (m_deviceTextInput) {
        m_deviceTextInput->keyMappingContactsLifted();
    }
}

// Besides lifting the contacts, empties the view model's held-key sets, so key mapping counts no
// key as down while the device's input method is open.
void DeviceWindowInput::deviceInputMethodDidOpen() {
    releaseKeyMappingContacts();
    m_viewModel.currentlyPressedKeys.clear();
    m_viewModel.deferredModifierKeys.clear();
    m_viewModel.consumedDeferredModifierKeyCodes.clear();
}

// Without a text input no key is tracked here, so there is nothing to hand over.
void DeviceWindowInput::deviceWillChange() {
    if (m_deviceTextInput) {
        m_deviceTextInput->keyboardGoesToNewDevice();
    }
}

void DeviceWindowInput::deviceDidChange() {
    // Both strings are the text input's own buffers, held by reference, so clearing them here
    // empties what it reports to the input method.
    m_inputBuffer.clear();
    m_markedText.clear();
}

// The markers and the contacts share one layout: the video's frame, which `mainView` fills.
// Without a player the layout point itself stands (the session then reports the missing player).
QPointF DeviceWindowInput::touchViewPoint(const QPointF& normalized) const {
    const QWidget* container = m_views.mainView;
    // Without a main view there is no layout, and the origin is returned.
    if (!container) {
        return {};
    }
    const QPointF point = layoutPoint(normalized, container);
    // The layout point goes from the container to the window, then into the touch view's
    // coordinates; if the player, its touch view or the window is missing, the layout point is
    // returned as it is.
    if (const CloudPhonePlayerView* player = m_communicator.playerView(m_identity.deviceKey());
        player && player->touchView() && m_views.window) {
        return player->touchView()->mapFrom(m_views.window.data(),
                                            container->mapTo(m_views.window.data(), point));
    }
    return point;
}

void DeviceWindowInput::setMouseLookCursor(std::unique_ptr<MouseLookCursor> cursor) {
    // A captured cursor is released before it is replaced, so the old one never keeps the pointer.
    if (m_mouseLookCursor && m_mouseLookCursor->isCaptured()) {
        m_mouseLookCursor->release();
    }
    m_mouseLookCursor = std::move(cursor);
}

QLabel* DeviceWindowInput::mouseLookHint() const {
    return m_mouseLookHint;
}

void DeviceWindowInput::setMouseLookCaptured(bool captured) {
    if (!m_mouseLookCursor) {
        // Made on first use, even when the first call is a release, so `m_mouseLookCursor` is
        // never null below.
        m_mouseLookCursor = MouseLookCursor::forPlatform(QGuiApplication::platformName());
    }
    CloudPhonePlayerView* player = m_communicator.playerView(m_identity.deviceKey());
    if (!captured) {
        m_mouseLookCursor->release();
        if (m_mouseLookHint) {
            m_mouseLookHint->hide();
        }
        return;
    }
    // The centre is the player's, else the main view's, else the pointer's current position when
    // neither exists.
    QWidget* area = player ? static_cast<QWidget*>(player) : m_views.mainView.data();
    const QPoint centre = area ? area->mapToGlobal(area->rect().center()) : QCursor::pos();
    if (player && player->touchView()) {
        // Movement with no button held must reach the engine.
        player->touchView()->setMouseTracking(true);
    }
    m_mouseLookCursor->capture(centre, QCursor::pos());
    // The hint is shown only where the cursor reports it needs one, and only over a main view.
    if (!m_mouseLookCursor->needsHint() || !m_views.mainView) {
        return;
    }
    // Built once as a child of the main view; it lets mouse events through to the views below.
    if (!m_mouseLookHint) {
        auto* hint = new QLabel(m_views.mainView);
        hint->setObjectName(QStringLiteral("mouseLookHint"));
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(0, 0, 0, 160); color: white;"
                           " border-radius: 6px; padding: 6px 10px; }"));
        m_mouseLookHint = hint;
    }
    const QString text = QStringLiteral("视角控制中：当前桌面无法锁定鼠标指针，指针会随鼠标移动");
    // The string serves as both lookup key and fallback, so an untranslated bundle shows it
    // unchanged.
    m_mouseLookHint->setText(m_language.bundle().localizedString(text, text));
    // The hint spans the main view less 24 pixels, at least 40, centred 12 pixels below the top:
    // in a 400-wide view it is 376 wide at x = 12; in a 50-wide view it is 40 wide at x = 5.
    const int width = std::max(m_views.mainView->width() - 24, 40);
    m_mouseLookHint->setFixedWidth(width);
    m_mouseLookHint->adjustSize();
    m_mouseLookHint->move((m_views.mainView->width() - width) / 2, 12);
    m_mouseLookHint->show();
    m_mouseLookHint->raise();
}

// True means key mapping consumed the event. Only mouse and wheel events delivered to a widget of
// this window, while input is taken, are considered.
bool DeviceWindowInput::handleMouseEventForKeyMapping(QObject* receiver, QEvent* event) {
    // Widget deliveries only: each event is also seen once on its way through the window.
    if (!m_isTakingInput || !receiver || !receiver->isWidgetType()) {
        return false;
    }
    // A popup or dialog is its own top-level window, so events over it are left alone.
    if (static_cast<QWidget*>(receiver)->window() != m_views.window.data()) {
        return false;
    }
    const QEvent::Type type = event->type();
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!isMouse && type != QEvent::Wheel) {
        return false;
    }
    KeyMappingInputEngine& engine = keyMappingInputEngine();
    if (!engine.acceptsMouseInput()) {
        return false;
    }
    const auto* pointer = static_cast<const QSinglePointEvent*>(event);
    const QPoint global = pointer->globalPosition().toPoint();
    // Outside mouse look only events over the player count; during mouse look the whole window
    // does.
    if (!engine.isMouseLookActive()) {
        const CloudPhonePlayerView* player = m_communicator.playerView(m_identity.deviceKey());
        if (!player || !player->rect().contains(player->mapFromGlobal(global))) {
            return false;
        }
    }
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return engine.handleMouseButton(static_cast<const QMouseEvent*>(event)->button(), true);
        case QEvent::MouseButtonRelease:
            return engine.handleMouseButton(static_cast<const QMouseEvent*>(event)->button(),
                                            false);
        case QEvent::MouseMove: {
            if (!engine.isMouseLookActive() || !m_mouseLookCursor) {
                return false;
            }
            // A move that yields no movement is still consumed, so it never reaches the widgets.
            const std::optional<QPointF> movement = m_mouseLookCursor->movement(global);
            return !movement || engine.handleMouseLookMove(*movement);
        }
        case QEvent::Wheel: {
            const auto* wheel = static_cast<const QWheelEvent*>(event);
            // Inverted deltas are flipped: a y delta of 120 from an inverted device becomes −120.
            const int dy = wheel->inverted() ? -wheel->angleDelta().y() : wheel->angleDelta().y();
            return engine.handleWheel(dy);
        }
        default:
            return false;
    }
}

// The desktop's input method sees keys before the window does, so it may only while key
// mapping would decline every key anyway; never while a key is being captured.
bool DeviceWindowInput::allowsDesktopInputMethod() const {
    const KeyMappingViewModel& model = m_viewModel;
    if (model.pendingKeyCapture) {
        return false;
    }
    // With no key mappings and no mouse configuration applied, key mapping has nothing to take.
    const bool noPlan =
        model.appliedKeyMappings.isEmpty() && model.appliedMouseConfiguration.isEmpty();
    return noPlan || m_guard.isDisconnectedForIdle() || m_connection.isIMEInputActive() ||
           m_isKeyMappingPanelVisible();
}

// Returns null until a content view exists; each later call tries again to build the widget.
DeviceTextInput* DeviceWindowInput::deviceTextInput() {
    if (m_deviceTextInput || !m_views.contentView) {
        return m_deviceTextInput;
    }
    // The widget is parented to the content view, not to this object, so every hook checks the
    // weak pointer before use; `alive` also demands that input is being taken.
    const QPointer<DeviceWindowInput> weakSelf(this);
    const auto alive = [weakSelf] { return weakSelf && weakSelf->m_isTakingInput; };
    DeviceTextInputHooks hooks;
    // Each hook asks for the window's device when it is called: the device it shows then.
    hooks.deviceID = [weakSelf] { return weakSelf ? weakSelf->m_identity.deviceKey() : QString(); };
    hooks.acceptsInput = [weakSelf, alive] {
        return alive() && weakSelf->m_guard.isActiveAndConnected();
    };
    hooks.isIMEInputActive = [weakSelf, alive] {
        return alive() && weakSelf->m_connection.isIMEInputActive();
    };
    hooks.isKeyCapturePending = [weakSelf, alive] {
        return alive() && weakSelf->m_viewModel.pendingKeyCapture.has_value();
    };
    hooks.allowsInputMethod = [weakSelf, alive] {
        return alive() && weakSelf->allowsDesktopInputMethod();
    };
    hooks.keyMappingKeyDown = [weakSelf, alive](QKeyEvent& event) {
        return alive() && weakSelf->routeKeyToKeyMapping(event);
    };
    // One function serves press and release: the translator reads the event's own type to make
    // key-down or key-up records.
    hooks.keyMappingKeyUp = hooks.keyMappingKeyDown;
    hooks.didResignFocus = [weakSelf, alive] {
        if (!alive()) {
            return;
        }
        // No simulated contact outlives the window's keyboard.
        weakSelf->releaseKeyMappingContacts();
        weakSelf->forgetHeldKeys();
    };
    hooks.sendText = [weakSelf, alive](const QString& text) {
        if (alive()) {
            weakSelf->m_communicator.sendText(text, weakSelf->m_identity.deviceKey());
        }
    };
    hooks.copyTextToPasteboard = [weakSelf, alive](const QString& text) {
        if (alive()) {
            weakSelf->m_communicator.copyTextToPasteboard(text, weakSelf->m_identity.deviceKey());
        }
    };
    hooks.sendKey = [weakSelf, alive](DeviceTouchName name) {
        if (alive()) {
            weakSelf->m_communicator.sendTouchEvent(name, DeviceTouchEvent::downAndUp,
                                                    weakSelf->m_identity.deviceKey());
        }
    };
    // Reads the clipboard as the hook is called and needs nothing of this object.
    hooks.clipboardText = []() -> std::optional<QString> {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? std::optional<QString>(clipboard->text()) : std::nullopt;
    };
    // Not gated by `alive`: the answer is still asked for while input is paused, with a null
    // window once this object is gone.
    hooks.keysDownAsFocusCame = [weakSelf](std::function<void(const QSet<qint64>&)> answer) {
        X11Keyboard::keysDownAsFocusCame(weakSelf ? weakSelf->m_views.window.data() : nullptr,
                                         std::move(answer));
    };
    m_deviceTextInput =
        new DeviceTextInput(m_inputBuffer, m_markedText, std::move(hooks), m_views.contentView);
    // A hidden widget cannot take keyboard focus, so the invisible input is shown.
    m_deviceTextInput->show();
    // Focus given back to the window's content (after Reconnect, after the panel closed) is
    // the keyboard's way to the device again.
    m_views.contentView->setFocusProxy(m_deviceTextInput);
    return m_deviceTextInput;
}

// The translator is made on first use and keeps its state between events, which `forgetHeldKeys`
// resets.
bool DeviceWindowInput::routeKeyToKeyMapping(const QKeyEvent& event) {
    if (!m_keyEventTranslator) {
        m_keyEventTranslator = std::make_unique<LinuxKeyEventTranslator>();
    }
    KeyMappingInputEngine& engine = keyMappingInputEngine();
    // Each record overwrites `consumed`, so the result is the last record's: for records [Shift
    // up, A down] it is the engine's answer for A.
    bool consumed = false;
    // Only the last record is the event's own key; earlier ones release modifiers let go unseen.
    for (const KeyEventRecord& record : m_keyEventTranslator->translate(event)) {
        switch (record.type) {
            case KeyEventRecord::Type::keyDown:
                consumed = engine.handleKeyDown(record);
                break;
            case KeyEventRecord::Type::keyUp:
                consumed = engine.handleKeyUp(record);
                break;
            case KeyEventRecord::Type::flagsChanged:
                // While a key is being captured, a modifier change goes to the capture and is
                // always consumed.
                if (m_viewModel.pendingKeyCapture) {
                    m_viewModel.captureModifierKey(record);
                    consumed = true;
                } else {
                    consumed = engine.handleFlagsChanged(record);
                }
                break;
        }
    }
    return consumed;
}

// Key mapping counts no key as down any more: the releases still to come end nothing.
void DeviceWindowInput::forgetHeldKeys() {
    // The translator also forgets its held keys, unlike `deviceInputMethodDidOpen`, which clears
    // only the view model's sets.
    if (m_keyEventTranslator) {
        m_keyEventTranslator->releaseAll();
    }
    m_viewModel.currentlyPressedKeys.clear();
    m_viewModel.deferredModifierKeys.clear();
    m_viewModel.consumedDeferredModifierKeyCodes.clear();
}

// Builds the text input if needed; the input method state is refreshed before focus arrives, so
// the desktop's input method is let in or kept out from the first key.
void DeviceWindowInput::activateTextInput() {
    DeviceTextInput* input = deviceTextInput();
    if (!input) {
        return;
    }
    ConsoleFormat::print(QStringLiteral("❓ 检查是否接受第一响应者: true"));
    input->refreshInputMethodState();
    input->setFocus(Qt::ActiveWindowFocusReason);
}

void DeviceWindowInput::deactivateTextInput() {
    // Focus held by another widget of the window is left where it is.
    if (m_deviceTextInput && m_deviceTextInput->hasFocus()) {
        m_deviceTextInput->clearFocus();
    }
}

void DeviceWindowInput::windowWillClose() {
    // Held keys are ended as released while the widget still has focus; focus is dropped only
    // afterwards.
    if (m_deviceTextInput) {
        m_deviceTextInput->windowCloses();
    }
    deactivateTextInput();
}
