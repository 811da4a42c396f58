/*
 * Turns host keyboard and input-method events into device input from a 1×1 focus widget that
 * ignores the mouse. Key presses and releases sent here, plus copies of some that the
 * application-wide filter sees for other widgets of the window, pass through m_keyRepeats, which
 * hands them to keyPressEvent and keyReleaseEvent. Each pressed key is recorded in m_keyReaders
 * with the reader of its press (key mapping, key capture, device typing or nobody), so its repeats
 * and its release go the same way. Typed and committed text grows the shared buffer and goes out
 * through the hooks, and edit keys go out as device key names. m_whereabouts follows focus moves,
 * device switches and window closing through the steps that keyboardSteps builds.
 */
#include "devicewindow/DeviceTextInput.h"

#include "foundation/logging/ConsoleFormat.h"
#include "foundation/logging/KXLog.h"
#include "foundation/logging/LogRedaction.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Counts grapheme clusters, so a letter with a combining accent counts as one. toNextBoundary
// returns -1 past the end, so an empty string gives 0, and "ab" stops at boundaries 1 and 2,
// giving 2.
int characterCount(const QString& text) {
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// Typed text stays out of logs and console: the log file is uploaded to the service.
QString quoted(const QString& text) {
    return QLatin1Char('\'') + LogRedaction::textLength(text) + QLatin1Char('\'');
}

// Lone modifier presses are ignored by typeKey, so they type nothing and are not sent as device
// keys.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

void print(const QString& line) {
    ConsoleFormat::print(line);
}

}  // namespace

// The input buffer and marked text are references to strings owned by the caller, which must
// outlive this widget. The repeat filter's callback feeds its events back into the press and
// release handlers. The application-wide filter lets eventFilter see the events of every object.
DeviceTextInput::DeviceTextInput(QString& inputBuffer, QString& markedText,
                                 DeviceTextInputHooks hooks, QWidget* parent)
    : QWidget(parent),
      m_inputBuffer(inputBuffer),
      m_markedText(markedText),
      m_hooks(std::move(hooks)),
      m_keyRepeats([this](QKeyEvent& event) {
          if (event.type() == QEvent::KeyPress) {
              keyPressEvent(&event);
          } else {
              keyReleaseEvent(&event);
          }
      }),
      m_whereabouts(keyboardSteps()) {
    setObjectName(QStringLiteral("deviceTextInput"));
    setFocusPolicy(Qt::StrongFocus);
    // Takes no clicks and sits as a single pixel in the corner; it only holds keyboard focus and
    // the input method.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, 1);
    QCoreApplication::instance()->installEventFilter(this);
}

bool DeviceTextInput::acceptsInput() const {
    // With no hook set, input is accepted.
    return !m_hooks.acceptsInput || m_hooks.acceptsInput();
}

QString DeviceTextInput::deviceID() const {
    return m_hooks.deviceID ? m_hooks.deviceID() : QString();
}

// The caret is always taken to be at the end of the buffer, counted in grapheme clusters.
int DeviceTextInput::selectedLocation() const {
    return characterCount(m_inputBuffer);
}

// Text being composed sits at the end of the buffer; when there is none, there is no marked range.
std::optional<int> DeviceTextInput::markedLocation() const {
    return m_markedText.isEmpty() ? std::nullopt : std::optional<int>(selectedLocation());
}

// A 1×20 rectangle in global coordinates, at the horizontal middle of the window frame and
// kCandidateWindowLift above its bottom edge; the input method places its candidate window from
// it.
QRect DeviceTextInput::firstRect() const {
    const QRect frame = window()->frameGeometry();
    return {frame.left() + frame.width() / 2, frame.bottom() - kCandidateWindowLift, 1, 20};
}

// Text ---------------------------------------------------------------------------------------

void DeviceTextInput::insertText(const QString& text) {
    if (!acceptsInput()) {
        return;
    }
    // Committed text ends any composition. Only the new text is sent, not the whole buffer.
    m_inputBuffer += text;
    m_markedText.clear();
    print(QStringLiteral("✅ insertText: ") + quoted(text) + QStringLiteral(" | 总内容: ") +
          quoted(m_inputBuffer));
    if (m_hooks.sendText) {
        m_hooks.sendText(text);
    }
}

void DeviceTextInput::setMarkedText(const QString& text) {
    if (!acceptsInput()) {
        return;
    }
    // Composition text is kept locally and is never sent to the device.
    m_markedText = text;
    print(QStringLiteral("📝 setMarkedText: ") + quoted(m_markedText));
}

void DeviceTextInput::sendKeyboardKey(DeviceTouchName key) {
    // Key names are dropped while input is refused or while no sendKey hook is set.
    if (acceptsInput() && m_hooks.sendKey) {
        m_hooks.sendKey(key);
    }
}

void DeviceTextInput::deleteBackward() {
    if (!acceptsInput()) {
        return;
    }
    KXLog(QStringLiteral("🔙 [删除键] Backspace/Delete"), LogTag::window, LogLevel::info);
    // The last grapheme cluster is removed. For "a" followed by an emoji with a skin-tone
    // modifier, the previous boundary from the end is 1, so only "a" remains. Backspace is still
    // sent when the buffer is empty.
    if (!m_inputBuffer.isEmpty()) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_inputBuffer);
        finder.toEnd();
        m_inputBuffer.truncate(finder.toPreviousBoundary());
    }
    KXLog(QStringLiteral("   当前内容: ") + quoted(m_inputBuffer), LogTag::video, LogLevel::info);
    sendKeyboardKey(DeviceTouchName::keyboardBackSpace);
}

// The local buffer is not touched, since its caret is always at the end.
void DeviceTextInput::deleteForward() {
    sendKeyboardKey(DeviceTouchName::keyboardDelete);
}

void DeviceTextInput::insertNewline() {
    if (!acceptsInput()) {
        return;
    }
    KXLog(QStringLiteral("⏎ 回车键 - 内容: ") + quoted(m_inputBuffer), LogTag::video,
          LogLevel::info);
    // Enter clears the buffer, ending the line in progress.
    m_inputBuffer.clear();
    sendKeyboardKey(DeviceTouchName::keyboardEnter);
}

void DeviceTextInput::cancelOperation() {
    if (!acceptsInput()) {
        return;
    }
    // Escape only clears the local state; nothing is sent to the device.
    m_inputBuffer.clear();
    m_markedText.clear();
    KXLog(QStringLiteral("⎋ ESC键"), LogTag::video, LogLevel::info);
}

void DeviceTextInput::moveUp() {
    if (acceptsInput()) {
        KXLog(QStringLiteral("⬆️ 上箭头"), LogTag::video, LogLevel::info);
        sendKeyboardKey(DeviceTouchName::keyboardUp);
    }
}

void DeviceTextInput::moveDown() {
    if (acceptsInput()) {
        KXLog(QStringLiteral("⬇️ 下箭头"), LogTag::video, LogLevel::info);
        sendKeyboardKey(DeviceTouchName::keyboardDown);
    }
}

void DeviceTextInput::moveLeft() {
    sendKeyboardKey(DeviceTouchName::keyboardLeft);
}

void DeviceTextInput::moveRight() {
    sendKeyboardKey(DeviceTouchName::keyboardRight);
}

// Shortcuts ----------------------------------------------------------------------------------

bool DeviceTextInput::handleCommandShortcut(int qtKey) {
    // Reached only with Control held. C, V, X and A are consumed, and C and A are only logged; any
    // other key types as usual.
    switch (qtKey) {
        case Qt::Key_C:
            print(QStringLiteral("📋 复制操作 - Command+C"));
            return true;
        case Qt::Key_V:
            print(QStringLiteral("📋 粘贴操作 - Command+V"));
            pasteClipboardToDevice();
            return true;
        case Qt::Key_X:
            print(QStringLiteral("✂️ 剪切操作 - Command+X"));
            cutInputBuffer();
            return true;
        case Qt::Key_A:
            print(QStringLiteral("🔘 全选操作 - Command+A"));
            return true;
        default:
            return false;
    }
}

void DeviceTextInput::pasteClipboardToDevice() {
    if (!acceptsInput()) {
        return;
    }
    // Reads the clipboard through the hook, appends the text to the buffer, writes it back through
    // the pasteboard hook and sends it as typed text. A missing hook skips its step.
    const std::optional<QString> text =
        m_hooks.clipboardText ? m_hooks.clipboardText() : std::nullopt;
    if (!text || text->isEmpty()) {
        print(QStringLiteral("   ⚠️ 剪贴板为空"));
        return;
    }
    print(QStringLiteral("   📋 从剪贴板读取: ") + quoted(*text));
    m_inputBuffer += *text;
    if (m_hooks.copyTextToPasteboard) {
        m_hooks.copyTextToPasteboard(*text);
    }
    if (m_hooks.sendText) {
        m_hooks.sendText(*text);
    }
    print(QStringLiteral("   ✅ 已粘贴并发送到设备"));
}

void DeviceTextInput::cutInputBuffer() {
    // Cutting only empties the local buffer; nothing is copied or sent.
    if (!m_inputBuffer.isEmpty()) {
        m_inputBuffer.clear();
        print(QStringLiteral("   ✅ 已剪切并清空缓冲区"));
    }
}

// Events -------------------------------------------------------------------------------------

void DeviceTextInput::refreshInputMethodState() {
    // With no hook set, the input method is allowed. The attribute is set, and a focused widget's
    // input method is told, only when the value actually changes.
    const bool allowed = !m_hooks.allowsInputMethod || m_hooks.allowsInputMethod();
    if (testAttribute(Qt::WA_InputMethodEnabled) == allowed) {
        return;
    }
    setAttribute(Qt::WA_InputMethodEnabled, allowed);
    if (hasFocus()) {
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
}

bool DeviceTextInput::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // A pending capture takes shortcut combinations too; the key press that follows
        // carries them to it.
        const bool imeActive = m_hooks.isIMEInputActive && m_hooks.isIMEInputActive();
        // Accepting the override keeps Qt from firing a window shortcut, so the combination
        // arrives here as a key press. While the input method is active, shortcuts behave as
        // usual.
        if (!imeActive && m_hooks.isKeyCapturePending && m_hooks.isKeyCapturePending()) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Every consumer reads a held key as one press. Tab is the device's, not the focus
        // chain's, so no key takes QWidget's way.
        m_keyRepeats.take(*static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

// The switch takes the focus away and gives it back at once: the keys stay down through it.
void DeviceTextInput::keyboardGoesToNewDevice() {
    m_whereabouts.deviceSwitchStarts();
}

void DeviceTextInput::windowCloses() {
    m_whereabouts.windowCloses();
}

// Keys that end here go as their release would: key mapping ends their contacts, and their
// releases, which may go elsewhere now, are nobody's here.
KeyboardWhereabouts::Steps DeviceTextInput::keyboardSteps() {
    // Every ending of keys also reports the loss of focus through didResignFocus.
    const auto resign = [this] {
        if (m_hooks.didResignFocus) {
            m_hooks.didResignFocus();
        }
    };
    KeyboardWhereabouts::Steps steps;
    // Keys count as held while any key has a recorded reader, the repeat filter counts a key down,
    // or the filter is waiting for a release.
    steps.holdsKeys = [this] {
        return !m_keyReaders.isEmpty() || !m_keyRepeats.keysDown().isEmpty() ||
               m_keyRepeats.isReleaseWaiting();
    };
    steps.endKeys = [this, resign] {
        // Drops every record, so later repeats and releases of those keys are unknown here.
        m_keyRepeats.forgetKeys();
        m_keyReaders.clear();
        resign();
    };
    steps.liftContacts = resign;
    // The records stay but become nobody's, so the keys' repeats and releases reach neither the
    // new device nor key mapping. Keys that only the repeat filter counted down are added as
    // nobody's.
    steps.leaveKeysWithOldDevice = [this] {
        for (KeyReader& reader : m_keyReaders) {
            reader = KeyReader::nobody;
        }
        ignoreKeysDown(m_keyRepeats.keysDown());
    };
    steps.ignoreKeys = [this](const QSet<qint64>& keys) { ignoreKeysDown(keys); };
    // Without the hook the answer never comes. The guard drops an answer that arrives after this
    // widget is destroyed.
    steps.keysDownAsItCame = [this](std::function<void(const QSet<qint64>&)> answer) {
        if (m_hooks.keysDownAsFocusCame) {
            m_hooks.keysDownAsFocusCame(
                [self = QPointer(this), answer = std::move(answer)](const QSet<qint64>& keys) {
                    if (self) {
                        answer(keys);
                    }
                });
        }
    };
    // A zero-delay timer runs the step after the current events, and the step is dropped if this
    // widget is destroyed first.
    steps.later = [this](std::function<void()> step) { QTimer::singleShot(0, this, step); };
    return steps;
}

// Mapped keys whose contacts were lifted keep a reader. readRepeat then ignores their repeats, but
// their releases still reach keyMappingKeyUp, since only nobody's releases are dropped.
void DeviceTextInput::keyMappingContactsLifted() {
    for (KeyReader& reader : m_keyReaders) {
        if (reader == KeyReader::keyMapping) {
            reader = KeyReader::liftedKeyMapping;
        }
    }
}

// Keys already recorded keep their reader; only unknown keys become nobody's.
void DeviceTextInput::ignoreKeysDown(const QSet<qint64>& keys) {
    for (const qint64 key : keys) {
        if (!m_keyReaders.contains(key)) {
            m_keyReaders.insert(key, KeyReader::nobody);
        }
    }
}

// A press of a key down here is a repeat, however marked; a repeat of a key pressed elsewhere is
// nobody's, and so is a key pressed while another widget of the window has the keyboard.
void DeviceTextInput::keyPressEvent(QKeyEvent* event) {
    const qint64 key = KeyRepeatFilter::keyIdentity(*event);
    // Every key read is reported to m_whereabouts before the press is routed.
    m_whereabouts.noteKeyRead(key);
    if (m_whereabouts.isElsewhereInWindow()) {
        // While another widget of the window has the keyboard, the key is recorded as nobody's
        // unless it already has a reader.
        ignoreKeysDown({key});
    } else if (const auto held = m_keyReaders.constFind(key); held != m_keyReaders.cend()) {
        readRepeat(*held, *event);
    } else if (event->isAutoRepeat()) {
        // An auto-repeat of a key with no record was pressed elsewhere; it is accepted and stays
        // unrecorded.
        event->accept();
    } else {
        m_keyReaders.insert(key, readPress(*event));
    }
}

DeviceTextInput::KeyReader DeviceTextInput::readPress(QKeyEvent& event) {
    // A refused press is ignored and recorded as nobody's, so its repeats and release are dropped
    // too.
    if (!acceptsInput()) {
        event.ignore();
        return KeyReader::nobody;
    }
    // A capture may end with this very key.
    const bool capturing = m_hooks.isKeyCapturePending && m_hooks.isKeyCapturePending();
    const bool mapped = m_hooks.keyMappingKeyDown && m_hooks.keyMappingKeyDown(event);
    // Key mapping may have changed whether the input method is allowed.
    refreshInputMethodState();
    if (mapped) {
        event.accept();
        // A key that ends a capture is recorded apart from mapping keys, so its repeats go
        // nowhere, while its release still reaches keyMappingKeyUp.
        return capturing ? KeyReader::keyCapture : KeyReader::keyMapping;
    }
    typeKey(event);
    return KeyReader::device;
}

void DeviceTextInput::readRepeat(KeyReader reader, QKeyEvent& event) {
    // Repeats are accepted even when input is refused, so they never reach a parent.
    event.accept();
    if (!acceptsInput()) {
        return;
    }
    switch (reader) {
        case KeyReader::keyMapping:
            if (m_hooks.keyMappingKeyDown) {
                m_hooks.keyMappingKeyDown(event);
            }
            refreshInputMethodState();
            return;
        case KeyReader::device:
            typeKey(event);
            return;
        case KeyReader::nobody:
        case KeyReader::keyCapture:
        case KeyReader::liftedKeyMapping:
            return;
    }
}

void DeviceTextInput::typeKey(QKeyEvent& event) {
    if (isModifierKey(event.key())) {
        // An ignored modifier press travels on to the parent widgets.
        event.ignore();
        return;
    }
    event.accept();
    // Handled shortcuts stop here; other Control combinations are typed as usual.
    if (event.modifiers().testFlag(Qt::ControlModifier) && handleCommandShortcut(event.key())) {
        return;
    }
    // The code of a key that types text would spell that text out.
    KXLog(QStringLiteral("⌨️ keyDown 被调用 - keyCode: ") +
              (LogRedaction::isTypedText(event.text()) ? LogRedaction::mask()
                                                       : QString::number(event.key())),
          LogTag::window, LogLevel::info);
    KXLog(QStringLiteral("   -> 已传递给 inputContext"), LogTag::window, LogLevel::info);
    interpretKeyEvent(event);
}

void DeviceTextInput::interpretKeyEvent(const QKeyEvent& event) {
    // Edit keys become device key names and Tab and Backtab are dropped; any other key is inserted
    // only when its text counts as typed text.
    switch (event.key()) {
        case Qt::Key_Backspace:
            deleteBackward();
            return;
        case Qt::Key_Delete:
            deleteForward();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            insertNewline();
            return;
        case Qt::Key_Escape:
            cancelOperation();
            return;
        case Qt::Key_Up:
            moveUp();
            return;
        case Qt::Key_Down:
            moveDown();
            return;
        case Qt::Key_Left:
            moveLeft();
            return;
        case Qt::Key_Right:
            moveRight();
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return;
        default:
            break;
    }
    const QString text = event.text();
    if (LogRedaction::isTypedText(text)) {
        insertText(text);
    }
}

// A release goes where its key's press went; one whose press went elsewhere is nobody's. Key
// mapping hears it also while the device takes no input: it counts every key pressed here as down
// (a combination's first key may be a typed one) until it hears the release.
void DeviceTextInput::keyReleaseEvent(QKeyEvent* event) {
    const qint64 key = KeyRepeatFilter::keyIdentity(*event);
    m_whereabouts.noteKeyRead(key);
    const KeyReader reader = m_keyReaders.value(key, KeyReader::nobody);
    // The record is removed before routing, so a later press of the same key starts fresh.
    m_keyReaders.remove(key);
    if (reader == KeyReader::nobody) {
        event->accept();
        return;
    }
    // Key mapping hears every recorded release, including device-typed keys. An unmapped release
    // is ignored and travels on to the parents.
    const bool mapped = m_hooks.keyMappingKeyUp && m_hooks.keyMappingKeyUp(*event);
    refreshInputMethodState();
    if (mapped) {
        event->accept();
    } else {
        event->ignore();
    }
}

void DeviceTextInput::inputMethodEvent(QInputMethodEvent* event) {
    // The event is accepted before the input check, so input that is refused is still swallowed.
    event->accept();
    if (!acceptsInput()) {
        return;
    }
    QString commit = event->commitString();
    // Control characters are stripped from the commit: "a\n" becomes "a", and a commit of only
    // "\t" becomes empty and is handled as a pure composition update.
    commit.removeIf([](QChar character) { return character.category() == QChar::Other_Control; });
    if (!commit.isEmpty()) {
        insertText(commit);
        // When one event carries both a commit and a new composition, the commit is inserted first
        // and the composition stored after it. An empty preedit leaves the marked text that
        // insertText cleared.
        if (!event->preeditString().isEmpty()) {
            setMarkedText(event->preeditString());
        }
        return;
    }
    // Without a commit, only a changed composition is stored; an empty preedit clears it.
    if (event->preeditString() != m_markedText) {
        setMarkedText(event->preeditString());
    }
}

QVariant DeviceTextInput::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return testAttribute(Qt::WA_InputMethodEnabled);
        case Qt::ImCursorRectangle: {
            const QRect rect = firstRect();
            KXLog(QStringLiteral("🔲 firstRect: ") + ConsoleFormat::rect(rect), LogTag::window,
                  LogLevel::info);
            // The global rectangle is mapped into this widget's coordinates for the
            // cursor-rectangle answer.
            return QRect(mapFromGlobal(rect.topLeft()), rect.size());
        }
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            // Cursor and anchor coincide at the end of the buffer, so there is never a selection.
            return selectedLocation();
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
        case Qt::ImTextBeforeCursor:
        case Qt::ImTextAfterCursor:
            // No surrounding text is offered, so the input method works without context.
            return QString();
        default:
            return QWidget::inputMethodQuery(query);
    }
}

void DeviceTextInput::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // m_whereabouts learns of the focus before any other step.
    m_whereabouts.focusCame(event->reason());
    const QString prefix = QStringLiteral("🟢Responder");
    print(prefix + QStringLiteral(" 设备 ") + deviceID() +
          QStringLiteral(" - becomeFirstResponder"));
    print(prefix + QStringLiteral("   -> super 返回: true"));
    // Runs only when focus arrives twice with no focus-out between, since focusOutEvent clears the
    // flag; the pending composition is then discarded.
    if (m_hasInputContext) {
        QGuiApplication::inputMethod()->reset();
        m_markedText.clear();
        print(prefix + QStringLiteral("   -> 销毁旧的 inputContext"));
    }
    m_hasInputContext = true;
    print(prefix + QStringLiteral("   -> 创建新的 inputContext"));
    refreshInputMethodState();
    print(prefix + QStringLiteral("   -> ✅ 激活 inputContext"));
}

void DeviceTextInput::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    KXLog(QStringLiteral("🟢Responder 设备 ") + deviceID() +
              QStringLiteral(" - resignFirstResponder"),
          LogTag::window, LogLevel::info);
    KXLog(QStringLiteral("🟢Responder   -> super 返回: true"), LogTag::window, LogLevel::info);
    // Key mapping's contacts go with the keyboard, to another window or a popup; a click on the
    // window's own widgets keeps them.
    m_whereabouts.focusWent(event->reason(), window());
    m_hasInputContext = false;
    KXLog(QStringLiteral("🟢Responder   -> ❌ 停用 inputContext（但不销毁）"),
          LogTag::window, LogLevel::info);
}

// While the focus is elsewhere in the window, the keys its other widgets and its popups are
// given are noted here. Qt shows a key again to the parents of a widget that ignored it: a press
// seen again counts as a repeat, a release seen again as that of a key up.
bool DeviceTextInput::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Deactivation of this widget's own window is passed on and never consumed.
    if (type == QEvent::WindowDeactivate && watched == window()) {
        m_whereabouts.windowDeactivated(window());
        return false;
    }
    // Only key events aimed at another widget of this window, or at a widget whose ancestors lead
    // into it, go further.
    const QWidget* receiver = type == QEvent::KeyPress || type == QEvent::KeyRelease
                                  ? widgetOfThisWindow(watched)
                                  : nullptr;
    if (!receiver) {
        return false;
    }
    // X still gives a popup the keys pressed before its close reached the server; by the time Qt
    // hands them over the popup is hidden, and they are this window's.
    const bool isElsewhereInWindow = m_whereabouts.isElsewhereInWindow();
    // A key aimed at a hidden popup of this window while this widget has focus is treated as this
    // window's.
    const bool isForClosedPopup = !isElsewhereInWindow && hasFocus() &&
                                  receiver->window()->windowType() == Qt::Popup &&
                                  !receiver->window()->isVisible();
    if (isElsewhereInWindow || isForClosedPopup) {
        // A copy goes to the repeat filter, so the original still travels on to its receiver
        // unless it is consumed below.
        const std::unique_ptr<QEvent> seen(event->clone());
        m_keyRepeats.take(*static_cast<QKeyEvent*>(seen.get()));
    }
    // Only keys of a closed popup are consumed; they then reach this widget only through the copy.
    return isForClosedPopup;
}

// Receivers come from every library of the process, some built without C++ type information:
// their kind is asked of the meta-object system.
const QWidget* DeviceTextInput::widgetOfThisWindow(const QObject* receiver) const {
    // cast gives null for an object that is not a widget. Keys aimed at this widget itself come
    // through event() and are skipped here.
    const auto* widget = static_cast<const QWidget*>(QWidget::staticMetaObject.cast(receiver));
    if (widget == this) {
        return nullptr;
    }
    // Walks the parent chain, which continues across windows, so a popup whose parent sits in this
    // window counts as one of its widgets.
    for (const QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor == window()) {
            return widget;
        }
    }
    return nullptr;
}
