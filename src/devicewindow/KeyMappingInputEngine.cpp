/*
 * Turns keys, modifier changes, mouse buttons, wheel steps and mouse movement into simulated
 * touches that the host sends to the device. Each key handler first checks whether keys are
 * declined, then the mouse-look drag key, and then asks the view model for a match. A matched tap
 * item taps at once and repeats on a per-item timer while held. A matched move item holds one
 * contact and moves it toward the held directions. Move items, mouse look and the left-button
 * trigger share the touch indices handed out by firstFreeTouchIndex. Mouse look holds a contact
 * and captures the cursor until exitMouseLook releases both.
 */
#include "devicewindow/KeyMappingInputEngine.h"

#include "foundation/logging/ConsoleFormat.h"
#include "keymapping/KeyMappingConfigManager.h"
#include "keymapping/KeyMappingViewModel.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Shows an absent value as nil in the log lines below.
template <typename T>
QString orNil(const std::optional<T>& value) {
    return value ? QString::number(*value) : QStringLiteral("nil");
}

// Keeps a point on the normalised video, so a contact never lands past its edges; for example,
// (1.2, -0.1) becomes (1, 0).
QPointF clampedUnit(const QPointF& point) {
    return {std::clamp(point.x(), 0.0, 1.0), std::clamp(point.y(), 0.0, 1.0)};
}

}  // namespace

KeyMappingInputEngine::KeyMappingInputEngine(KeyMappingViewModel& viewModel,
                                             KeyMappingInputHost& host, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_host(host) {}

// Contacts are the window's to end through the release calls; the host may be half gone here.
KeyMappingInputEngine::~KeyMappingInputEngine() = default;

QList<QTimer*> KeyMappingInputEngine::activeTapKeyMappingTimers() const {
    QList<QTimer*> timers;
    // Entries whose timer was already deleted read as null through the QPointer and are skipped.
    for (const QPointer<QTimer>& timer : m_activeTapKeyMappingTimers) {
        if (timer) {
            timers.append(timer);
        }
    }
    return timers;
}

bool KeyMappingInputEngine::isCapturePending() const {
    // While a capture is pending, the handlers skip the drag-key check and leave every key to the
    // view model, which then reports it as captured.
    return m_viewModel.pendingKeyCapture.has_value();
}

// While the panel is open only a pending capture takes keys.
bool KeyMappingInputEngine::declinesKeys() const {
    // Idle disconnection or an active input method declines keys whatever the panel shows.
    return m_host.isDisconnectedForIdle() || m_host.isIMEInputActive() ||
           (m_host.isKeyMappingPanelVisible() && !isCapturePending());
}

bool KeyMappingInputEngine::canProduceTouches() const {
    // Every touch path checks this. A repeating tap stops its own timer once it turns false.
    return m_host.isActiveAndConnected();
}

std::optional<int> KeyMappingInputEngine::dragWindowsKey() const {
    const auto& drag = m_viewModel.appliedMouseConfiguration.drag;
    // None when the applied mouse configuration has no drag entry.
    return drag ? std::optional<int>(drag->windowsKey) : std::nullopt;
}

// Keys ---------------------------------------------------------------------------------------

bool KeyMappingInputEngine::handleKeyDown(const KeyEventRecord& event) {
    // A declined key returns false, so it is left to the window's other key handling.
    if (declinesKeys()) {
        return false;
    }
    if (!isCapturePending()) {
        // The drag key is tested before the view model's match, so a key that is also bound to an
        // item acts only as the drag key, and its repeats are consumed.
        if (const auto windowsKey = KeyMappingViewModel::windowsKeyForEvent(event);
            windowsKey && handleMouseLookKey(*windowsKey, true, event.isRepeat)) {
            return true;
        }
    }
    const KeyMappingKeyDownResult result = m_viewModel.handleKeyDown(event);
    // none is logged masked and left to the caller. matched presses the item. captured was taken
    // by the pending capture and is consumed without a touch.
    switch (result.kind) {
        case KeyMappingKeyDownResult::Kind::none:
            logKeyMappingEvent(event, result.eventWindowsKey, std::nullopt);
            return false;
        case KeyMappingKeyDownResult::Kind::matched:
            logKeyMappingEvent(event, result.eventWindowsKey, result.match);
            pressMatch(*result.match);
            return true;
        case KeyMappingKeyDownResult::Kind::captured:
            return true;
    }
    return false;
}

bool KeyMappingInputEngine::handleKeyUp(const KeyEventRecord& event) {
    if (declinesKeys()) {
        forgetReleasedKey(event);
        return false;
    }
    if (!isCapturePending()) {
        const auto windowsKey = KeyMappingViewModel::windowsKeyForEvent(event);
        // The drag key's release is handled here. In view mode it ends mouse look. In the other
        // mode mouse look stays on, and only the flag is cleared so that the next press toggles it
        // off.
        if (windowsKey && windowsKey == dragWindowsKey()) {
            m_isMouseLookKeyPressed = false;
            if (m_viewModel.appliedMouseConfiguration.drag->mode ==
                ImportedMouseConfiguration::DragMode::view) {
                exitMouseLook();
            }
            return true;
        }
    }
    const KeyMappingKeyUpResult result = m_viewModel.handleKeyUp(event);
    switch (result.kind) {
        case KeyMappingKeyUpResult::Kind::matched:
            releaseMatch(*result.match);
            return true;
        case KeyMappingKeyUpResult::Kind::none:
            return false;
        case KeyMappingKeyUpResult::Kind::captured:
            return true;
    }
    return false;
}

bool KeyMappingInputEngine::handleFlagsChanged(const KeyEventRecord& event) {
    if (declinesKeys()) {
        forgetReleasedKey(event);
        return false;
    }
    if (!isCapturePending()) {
        const auto windowsKey = KeyMappingViewModel::windowsKeyForEvent(event);
        if (windowsKey && windowsKey == dragWindowsKey()) {
            // A modifier has no key up of its own, so whether it is down now decides between press
            // and release.
            return handleMouseLookKey(
                *windowsKey, KeyMappingViewModel::isModifierDown(*windowsKey, event), false);
        }
    }
    const KeyMappingModifierChangeResult result = m_viewModel.handleFlagsChanged(event);
    switch (result.kind) {
        case KeyMappingModifierChangeResult::Kind::pressed:
            logKeyMappingEvent(event, result.eventWindowsKey, result.match);
            pressMatch(*result.match);
            return true;
        // A tapped result acts once: a move item's contact goes down and is lifted at once, and a
        // tap item taps once, with no repeat timer.
        case KeyMappingModifierChangeResult::Kind::tapped:
            logKeyMappingEvent(event, result.eventWindowsKey, result.match);
            if (result.match->mapping.isMove()) {
                pressMoveKeyMapping(result.match->mapping, result.match->direction);
                releaseMoveKeyMapping(result.match->mapping, result.match->direction);
            } else {
                performTapKeyMapping(result.match->mapping);
            }
            return true;
        case KeyMappingModifierChangeResult::Kind::released:
            releaseMatch(*result.match);
            return true;
        case KeyMappingModifierChangeResult::Kind::none:
            logKeyMappingEvent(event, std::nullopt, std::nullopt);
            return false;
    }
    return false;
}

// A key let go while keys are declined acts on nothing, but it is down no longer: no combination
// counts it, and a modifier is no longer held back for one.
void KeyMappingInputEngine::forgetReleasedKey(const KeyEventRecord& event) {
    if (event.type != KeyEventRecord::Type::flagsChanged) {
        m_viewModel.currentlyPressedKeys.remove(event.keyCode);
        return;
    }
    // Key mapping counts a modifier by the modifier's own key code, whichever side was pressed.
    const std::optional<CapturedKey> modifier =
        KeyMappingViewModel::modifierKeyForKeyCode(event.keyCode);
    // Only a modifier that is now up is dropped, from the pressed set and from both deferred sets.
    // A flags change that leaves it down keeps it.
    if (modifier && modifier->windowsKey &&
        !KeyMappingViewModel::isModifierDown(*modifier->windowsKey, event)) {
        m_viewModel.currentlyPressedKeys.remove(modifier->keyCode);
        m_viewModel.deferredModifierKeys.remove(modifier->keyCode);
        m_viewModel.consumedDeferredModifierKeyCodes.remove(modifier->keyCode);
    }
}

void KeyMappingInputEngine::pressMatch(const KeyMappingMatch& match) {
    // Tap items repeat while held. Move items hold one contact.
    if (match.mapping.isMove()) {
        pressMoveKeyMapping(match.mapping, match.direction);
    } else {
        startTapKeyMapping(match.mapping);
    }
}

void KeyMappingInputEngine::releaseMatch(const KeyMappingMatch& match) {
    if (match.mapping.isMove()) {
        releaseMoveKeyMapping(match.mapping, match.direction);
    } else {
        // Tap timers are keyed by the item's id, so the id alone stops the timer.
        stopTapKeyMapping(match.mapping.id);
    }
}

// Taps ---------------------------------------------------------------------------------------

void KeyMappingInputEngine::startTapKeyMapping(const KeyMappingItem& mapping) {
    // Without touches nothing starts. An item whose timer is still live gets no second timer.
    if (!canProduceTouches() || m_activeTapKeyMappingTimers.value(mapping.id)) {
        return;
    }
    // The first tap goes out at once, and the timer only adds the repeats.
    performTapKeyMapping(mapping);
    auto* timer = new QTimer(this);
    // The repeat interval is in seconds, scaled to milliseconds and rounded; for example, 0.125
    // gives 125.
    timer->setInterval(int(std::lround(m_tapKeyMappingRepeatInterval * 1000)));
    const QUuid id = mapping.id;
    // The lambda keeps its own copy of the item, so repeats tap the point the item had when
    // pressed. Once touches are refused, it stops its own timer.
    connect(timer, &QTimer::timeout, this, [this, mapping, id] {
        if (canProduceTouches()) {
            performTapKeyMapping(mapping);
        } else {
            stopTapKeyMapping(id);
        }
    });
    // The timer is parented to the engine, so it goes with the engine if it was never stopped.
    m_activeTapKeyMappingTimers.insert(id, timer);
    timer->start();
}

void KeyMappingInputEngine::stopTapKeyMapping(const QUuid& id) {
    if (const QPointer<QTimer> timer = m_activeTapKeyMappingTimers.take(id)) {
        timer->stop();
        timer->deleteLater();  // may be inside its own tick
    }
}

void KeyMappingInputEngine::stopAllTapKeyMappingTimers() {
    // The ids are copied first, because stopTapKeyMapping removes entries from the map.
    const QList<QUuid> ids = m_activeTapKeyMappingTimers.keys();
    for (const QUuid& id : ids) {
        stopTapKeyMapping(id);
    }
}

void KeyMappingInputEngine::performTapKeyMapping(const KeyMappingItem& mapping) {
    // Checked here as well, because the tapped-modifier and mouse-button paths call this directly.
    if (canProduceTouches()) {
        m_host.tap(clampedUnit(mapping.normalizedPoint));
    }
}

// Moves --------------------------------------------------------------------------------------

KeyMappingDirections KeyMappingInputEngine::moveDirections(
    const KeyMappingItem& mapping, std::optional<KeyMappingDirection> adding) const {
    // These are the item's held directions. When none are held, it is the one being added, or the
    // empty set, which leaves the contact at the item's point.
    const KeyMappingDirections held = m_activeMoveKeyMappingDirections.value(mapping.id);
    if (!held.empty()) {
        return held;
    }
    return adding ? KeyMappingDirections{*adding} : KeyMappingDirections{};
}

QPointF KeyMappingInputEngine::normalizedMoveTarget(const KeyMappingItem& mapping,
                                                    const KeyMappingDirections& directions) {
    const QPointF point = mapping.normalizedPoint;
    if (!mapping.isMove() || directions.empty()) {
        return point;
    }
    // For example, with point (0.3, 0.7), radius 0.1, and right and up held: dx = 1, dy = -1, the
    // length is √2, and the target is about (0.371, 0.629). The diagonal keeps the same distance
    // as one direction, and opposite directions cancel to the point.
    const double radius = mapping.moveRadius.value_or(KeyMappingItem::kDefaultMoveRadius);
    const auto held = [&directions](KeyMappingDirection direction) {
        return directions.count(direction) ? 1.0 : 0.0;
    };
    const double dx = held(KeyMappingDirection::right) - held(KeyMappingDirection::left);
    const double dy = held(KeyMappingDirection::down) - held(KeyMappingDirection::up);
    const double length = std::hypot(dx, dy);
    const double divisor = length > 1 ? length : 1;
    return clampedUnit({point.x() + radius * dx / divisor, point.y() + radius * dy / divisor});
}

std::optional<int> KeyMappingInputEngine::firstFreeTouchIndex() const {
    // Indices run from 1 to kMaxTouchIndex. An index is taken by a held move item, by mouse look
    // or by the trigger; taps hold none. When all are taken, the result is none and the caller
    // makes no contact.
    for (int index = 1; index <= kMaxTouchIndex; ++index) {
        const bool taken = std::ranges::find(m_activeMoveKeyMappingTouches, index) !=
                               m_activeMoveKeyMappingTouches.end() ||
                           m_activeMouseLookTouchIndex == index ||
                           m_activeMouseTriggerTouchIndex == index;
        if (!taken) {
            return index;
        }
    }
    return std::nullopt;
}

void KeyMappingInputEngine::pressMoveKeyMapping(const KeyMappingItem& mapping,
                                                std::optional<KeyMappingDirection> direction) {
    if (!canProduceTouches()) {
        return;
    }
    if (direction) {
        // The direction is recorded before the target is computed, so a second held direction aims
        // between the two.
        m_activeMoveKeyMappingDirections[mapping.id].insert(*direction);
    }
    const KeyMappingDirections directions = moveDirections(mapping, direction);
    const QPointF target = normalizedMoveTarget(mapping, directions);
    // An item that is already held only moves its contact. A new contact goes down at the item's
    // point and then moves to the target.
    if (const auto held = m_activeMoveKeyMappingTouches.constFind(mapping.id);
        held != m_activeMoveKeyMappingTouches.constEnd()) {
        m_host.touchMove(target, *held);
        return;
    }
    const std::optional<int> index = firstFreeTouchIndex();
    if (!index) {
        return;
    }
    m_activeMoveKeyMappingTouches.insert(mapping.id, *index);
    m_host.touchDown(normalizedMoveTarget(mapping, {}), *index);
    m_host.touchMove(target, *index);
}

void KeyMappingInputEngine::releaseMoveKeyMapping(const KeyMappingItem& mapping,
                                                  std::optional<KeyMappingDirection> direction) {
    if (!canProduceTouches()) {
        return;
    }
    // Letting go of one of several directions moves the contact to what is left; for example,
    // releasing up while up and right are held aims straight right. Only when none remain, or no
    // direction was given, is the contact lifted at the item's point.
    if (direction) {
        auto held = m_activeMoveKeyMappingDirections.find(mapping.id);
        if (held != m_activeMoveKeyMappingDirections.end()) {
            held->erase(*direction);
        }
        const KeyMappingDirections remaining = moveDirections(mapping, std::nullopt);
        if (!remaining.empty()) {
            if (const auto touch = m_activeMoveKeyMappingTouches.constFind(mapping.id);
                touch != m_activeMoveKeyMappingTouches.constEnd()) {
                m_host.touchMove(normalizedMoveTarget(mapping, remaining), *touch);
            }
            return;
        }
    }
    m_activeMoveKeyMappingDirections.remove(mapping.id);
    if (m_activeMoveKeyMappingTouches.contains(mapping.id)) {
        const int index = m_activeMoveKeyMappingTouches.take(mapping.id);
        m_host.touchUp(normalizedMoveTarget(mapping, {}), index);
    }
}

void KeyMappingInputEngine::releaseAllMoveKeyMappings() {
    if (m_activeMoveKeyMappingTouches.isEmpty()) {
        return;
    }
    // Each held contact is lifted at its item's point, found by walking the applied plan.
    for (const KeyMappingItem& mapping : m_viewModel.appliedKeyMappings) {
        if (const auto index = m_activeMoveKeyMappingTouches.constFind(mapping.id);
            index != m_activeMoveKeyMappingTouches.constEnd()) {
            m_host.touchUp(normalizedMoveTarget(mapping, {}), *index);
        }
    }
    m_activeMoveKeyMappingTouches.clear();
    m_activeMoveKeyMappingDirections.clear();
    // Also the contacts of mappings that left the plan while held.
    m_host.cancelTouches();
}

// Mouse --------------------------------------------------------------------------------------

bool KeyMappingInputEngine::acceptsMouseInput() const {
    // Unlike keys, the mouse is refused while the panel is open, even during a pending capture.
    return canProduceTouches() && !m_host.isIMEInputActive() && !m_host.isKeyMappingPanelVisible();
}

bool KeyMappingInputEngine::handleMouseButton(Qt::MouseButton button, bool pressed) {
    // The left button is the trigger, and only during mouse look. Right, back and forward are
    // matched like keys, and any other button is left to its receiver.
    switch (button) {
        case Qt::LeftButton:
            return handleMouseTrigger(pressed);
        case Qt::RightButton:
            return handleMouseButtonKeyMapping(kRightButtonKey, pressed);
        case Qt::BackButton:
            return handleMouseButtonKeyMapping(kBackButtonKey, pressed);
        case Qt::ForwardButton:
            return handleMouseButtonKeyMapping(kForwardButtonKey, pressed);
        default:
            return false;
    }
}

// A wheel step has no release of its own: it is pressed and let go at once, so no contact of a
// move item stays down after it.
bool KeyMappingInputEngine::handleWheel(int dy) {
    if (dy == 0) {
        return false;
    }
    // Positive dy is wheel up. When nothing is mapped, the result is false and the event is left
    // to its receiver.
    const int windowsKey = dy > 0 ? kWheelUpKey : kWheelDownKey;
    if (!handleMouseButtonKeyMapping(windowsKey, true)) {
        return false;
    }
    handleMouseButtonKeyMapping(windowsKey, false);
    return true;
}

bool KeyMappingInputEngine::handleMouseButtonKeyMapping(int windowsKey, bool pressed) {
    // A mouse button is matched as a key with kNoMacKeyCode and the button's windowsKey.
    const CapturedKey key{kNoMacKeyCode, windowsKey,
                          KeyMappingConfigManager::windowsKeyDisplayName(windowsKey)};
    const std::optional<KeyMappingMatch> match = m_viewModel.matchKey(key);
    if (!match) {
        return false;
    }
    if (match->mapping.isMove()) {
        if (pressed) {
            pressMoveKeyMapping(match->mapping, match->direction);
        } else {
            releaseMoveKeyMapping(match->mapping, match->direction);
        }
    } else if (pressed) {
        performTapKeyMapping(match->mapping);
    }
    return true;
}

bool KeyMappingInputEngine::handleMouseLookKey(int windowsKey, bool pressed, bool isRepeat) {
    const auto& drag = m_viewModel.appliedMouseConfiguration.drag;
    if (!drag || drag->windowsKey != windowsKey) {
        return false;
    }
    // In view mode, mouse look lasts while the key is held. In the other mode, each fresh press
    // toggles it.
    const bool holdToLook = drag->mode == ImportedMouseConfiguration::DragMode::view;
    if (!pressed) {
        m_isMouseLookKeyPressed = false;
        if (holdToLook) {
            exitMouseLook();
        }
        return true;
    }
    // Repeats, and presses while the key is already known to be down, are consumed without effect.
    if (isRepeat || m_isMouseLookKeyPressed) {
        return true;
    }
    m_isMouseLookKeyPressed = true;
    if (holdToLook || !m_isMouseLookActive) {
        enterMouseLook();
    } else {
        exitMouseLook();
    }
    return true;
}

void KeyMappingInputEngine::enterMouseLook() {
    const auto& drag = m_viewModel.appliedMouseConfiguration.drag;
    // A second entry is ignored. Without a free index, mouse look does not start and the cursor
    // stays free.
    if (m_isMouseLookActive || !drag) {
        return;
    }
    const std::optional<int> index = firstFreeTouchIndex();
    if (!index) {
        return;
    }
    m_isMouseLookActive = true;
    m_activeMouseLookTouchIndex = index;
    m_mouseLookPoint = drag->normalizedPoint;
    m_host.touchDown(drag->normalizedPoint, *index);
    // The flag keeps setCursorCaptured from being called again for a state the host already has.
    if (!m_isMouseCursorCaptured) {
        m_isMouseCursorCaptured = true;
        m_host.setCursorCaptured(true);
    }
}

bool KeyMappingInputEngine::handleMouseLookMove(const QPointF& delta) {
    const auto& drag = m_viewModel.appliedMouseConfiguration.drag;
    if (!m_isMouseLookActive || !drag || !m_activeMouseLookTouchIndex || !m_mouseLookPoint) {
        return false;
    }
    const std::optional<QSizeF> player = m_host.playerSize();
    if (!player) {
        return false;
    }
    // Sizes below 1 count as 1 so that the division is never by zero. For example, sensitivityX 1
    // and a delta of 50 on a player 1000 wide move x by 0.05.
    const double width = player->width() > 1 ? player->width() : 1;
    const double height = player->height() > 1 ? player->height() : 1;
    const double x = m_mouseLookPoint->x() + drag->sensitivityX * delta.x() / width;
    // Moving the mouse down moves the contact up, as the plans expect.
    const double y = m_mouseLookPoint->y() - drag->sensitivityY * delta.y() / height;
    const auto outside = [](double value) {
        return value < kMouseLookMin || value > kMouseLookMax;
    };
    // A step that would leave the range sends no move. The stored point goes back to the drag
    // point, so the next step is computed from there.
    if (outside(x) || outside(y)) {
        m_mouseLookPoint = drag->normalizedPoint;
        return true;
    }
    m_mouseLookPoint = QPointF(x, y);
    m_host.touchMove(*m_mouseLookPoint, *m_activeMouseLookTouchIndex);
    return true;
}

bool KeyMappingInputEngine::handleMouseTrigger(bool pressed) {
    const auto& trigger = m_viewModel.appliedMouseConfiguration.triggerPoint;
    if (!m_isMouseLookActive || !trigger) {
        return false;
    }
    if (pressed) {
        // A second press while the trigger is held, or a press with no free index, is consumed
        // without a new contact.
        if (m_activeMouseTriggerTouchIndex) {
            return true;
        }
        const std::optional<int> index = firstFreeTouchIndex();
        if (index) {
            m_activeMouseTriggerTouchIndex = index;
            m_host.touchDown(*trigger, *index);
        }
        return true;
    }
    if (m_activeMouseTriggerTouchIndex) {
        m_host.touchUp(*trigger, *m_activeMouseTriggerTouchIndex);
        m_activeMouseTriggerTouchIndex.reset();
    }
    return true;
}

void KeyMappingInputEngine::exitMouseLook() {
    const ImportedMouseConfiguration& configuration = m_viewModel.appliedMouseConfiguration;
    // The trigger is lifted first, then the look contact at its last point, or at the drag point
    // when none was stored. All mouse-look state is cleared and the cursor is freed. With mouse
    // look off, nothing is sent.
    if (m_activeMouseTriggerTouchIndex && configuration.triggerPoint) {
        m_host.touchUp(*configuration.triggerPoint, *m_activeMouseTriggerTouchIndex);
    }
    m_activeMouseTriggerTouchIndex.reset();
    if (m_activeMouseLookTouchIndex) {
        std::optional<QPointF> liftAt = m_mouseLookPoint;
        if (!liftAt && configuration.drag) {
            liftAt = configuration.drag->normalizedPoint;
        }
        if (liftAt) {
            m_host.touchUp(*liftAt, *m_activeMouseLookTouchIndex);
        }
    }
    m_activeMouseLookTouchIndex.reset();
    m_mouseLookPoint.reset();
    m_isMouseLookActive = false;
    m_isMouseLookKeyPressed = false;
    if (m_isMouseCursorCaptured) {
        m_isMouseCursorCaptured = false;
        m_host.setCursorCaptured(false);
    }
}

// Diagnostics --------------------------------------------------------------------------------

void KeyMappingInputEngine::logKeyMappingEvent(const KeyEventRecord& event,
                                               std::optional<int> eventWindowsKey,
                                               const std::optional<KeyMappingMatch>& match) const {
    // A key that matched is a game control and keeps its name. Any other goes to the device and
    // may be part of a password: neither its characters nor its codes are shown, a modifier's
    // included (Shift before a letter would tell its case), so every such line is the same.
    if (!match) {
        ConsoleFormat::print(
            QStringLiteral("[KEYMAPPING] keyEvent characters=*** eventKeyCode=*** "
                           "eventWindowsKey=*** matched=false"));
        return;
    }
    const KeyMappingItem& mapping = match->mapping;
    // Only a matched key is logged with its characters, codes and the item's bindings.
    ConsoleFormat::print(
        QStringLiteral("[KEYMAPPING] keyEvent characters=") + event.charactersIgnoringModifiers +
        QStringLiteral(" eventKeyCode=") + QString::number(event.keyCode) +
        QStringLiteral(" eventWindowsKey=") + orNil(eventWindowsKey) +
        QStringLiteral(" matched=true mappingKey=") + KeyMappingViewModel::markerTitle(mapping) +
        QStringLiteral(" mappingMacKeyCode=") + orNil(mapping.keyCode) +
        QStringLiteral(" mappingWindowsKey=") + orNil(mapping.windowsKey) +
        QStringLiteral(" mappingSecondWindowsKey=") + orNil(mapping.secondWindowsKey));
}

QString KeyMappingInputEngine::directionBindingDescription(KeyMappingDirection direction,
                                                           const KeyMappingItem& mapping) {
    // Gives direction:name(mac:code,win:key), or direction:nil when the item has no binding for
    // that direction.
    const auto binding = mapping.directionBindings.find(direction);
    if (binding == mapping.directionBindings.end()) {
        return rawValue(direction) + QStringLiteral(":nil");
    }
    return rawValue(direction) + QLatin1Char(':') + binding->second.displayName +
           QStringLiteral("(mac:") + orNil(binding->second.keyCode) + QStringLiteral(",win:") +
           orNil(binding->second.windowsKey) + QLatin1Char(')');
}
