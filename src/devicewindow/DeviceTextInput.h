#pragma once

#include "devicewindow/KeyRepeatFilter.h"
#include "devicewindow/KeyboardWhereabouts.h"
#include "session/DeviceTouchName.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

// What a device window's text input asks of its window and sends to its device.
struct DeviceTextInputHooks {
    // The device the window shows now, for log lines.
    std::function<QString()> deviceID;
    // The input guard: the window's device takes input and is connected.
    std::function<bool()> acceptsInput;
    std::function<bool()> isIMEInputActive;
    std::function<bool()> isKeyCapturePending;
    // The desktop's input method may see keys first: key mapping would take none of them.
    std::function<bool()> allowsInputMethod;
    // Key mapping and key capture see every key first; true: consumed.
    std::function<bool(QKeyEvent&)> keyMappingKeyDown;
    std::function<bool(QKeyEvent&)> keyMappingKeyUp;
    // The keyboard left the window, for another window, a popup of its own or another device, or
    // with the window's close: no simulated key may stay held.
    std::function<void()> didResignFocus;
    std::function<void(const QString&)> sendText;
    std::function<void(const QString&)> copyTextToPasteboard;
    std::function<void(DeviceTouchName)> sendKey;
    std::function<std::optional<QString>()> clipboardText;  // the desktop clipboard's text
    // Asked as the keyboard comes from elsewhere: calls its argument with the keys down on the
    // keyboard as the window got it, by `KeyRepeatFilter::keyIdentity`, where the platform tells
    // (X), at once or once the platform told; with none where it does not.
    std::function<void(std::function<void(const QSet<qint64>&)>)> keysDownAsFocusCame;
};

// The keyboard focus of a device window: a held key is one press (`KeyRepeatFilter`) for all
// that follows, and its repeats and its release go only to the reader that took its press. Where
// the window's keyboard is (`KeyboardWhereabouts`) follows its focus: a key already down when the
// window or its device gets the keyboard is nobody's here until its release, and the keys down
// end as released when the keyboard leaves the window. A focus move to another of the window's
// widgets, or to a popup of it, brings no new keyboard: the keys given there meanwhile are noted
// (nobody's here until released), and the keys read here keep their readers. Keys go to key mapping
// first, Ctrl shortcuts next, then typed and composed text reaches the device as text and editing
// and arrow keys as device keys. It keeps a local copy of what was typed since the last newline,
// escape or cut (`inputBuffer`) and of the input method's uncommitted text (`markedText`), only for
// the ranges it reports to the input method; the device's own field is the truth. Neither text
// appears in a log, only its length. An invisible 1 × 1 widget. GUI thread only.
class DeviceTextInput : public QWidget {
    Q_OBJECT

public:
    // Where the input method's candidate window goes: the window's horizontal middle, this far
    // above its bottom edge.
    static constexpr int kCandidateWindowLift = 100;

    DeviceTextInput(QString& inputBuffer, QString& markedText, DeviceTextInputHooks hooks,
                    QWidget* parent = nullptr);

    const QString& inputBuffer() const { return m_inputBuffer; }
    const QString& markedText() const { return m_markedText; }
    bool hasMarkedText() const { return !m_markedText.isEmpty(); }
    // Counted in characters as the user sees them.
    int selectedLocation() const;
    std::optional<int> markedLocation() const;
    // The candidate window's rectangle in global coordinates.
    QRect firstRect() const;

    // Text and editing actions, as the keyboard and the input method reach them.
    void insertText(const QString& text);
    void setMarkedText(const QString& text);
    void deleteBackward();
    void deleteForward();
    void insertNewline();
    void cancelOperation();
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();
    // Ctrl+C, V, X, A (the Qt key); false for every other key.
    bool handleCommandShortcut(int qtKey);
    void pasteClipboardToDevice();
    void cutInputBuffer();
    void sendKeyboardKey(DeviceTouchName key);

    // Lets the desktop's input method see keys, or keeps them from it, as the window's state
    // now asks.
    void refreshInputMethodState();

    // At a switch to another device, before the keyboard focus leaves the old one: the new device
    // gets the keyboard with the keys down now, which it ignores until their release.
    void keyboardGoesToNewDevice();
    // The window closes: the keys down end as their release would.
    void windowCloses();
    // Key mapping lifted its contacts: a key whose press it took stays lifted until its release,
    // its repeats acting nowhere. The release still reaches key mapping, which counts the key as
    // down until then.
    void keyMappingContactsLifted();
    // A release waits to show it is no half of a repeat (`KeyRepeatFilter`).
    bool isKeyReleaseWaiting() const { return m_keyRepeats.isReleaseWaiting(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The keys the window's other widgets and its popups are given.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Who took a key's press: its repeats and its release go there alone.
    enum class KeyReader {
        // Pressed before the window or its device had the keyboard, or refused as no input.
        nobody,
        keyCapture,
        keyMapping,
        // Key mapping's, its contact lifted while the key was held: its repeats act nowhere, its
        // release only tells key mapping that the key is up.
        liftedKeyMapping,
        // Typed text, device keys and shortcuts.
        device,
    };

    bool acceptsInput() const;
    QString deviceID() const;
    KeyReader readPress(QKeyEvent& event);
    void readRepeat(KeyReader reader, QKeyEvent& event);
    // Modifiers, shortcuts, then text and device keys.
    void typeKey(QKeyEvent& event);
    void interpretKeyEvent(const QKeyEvent& event);
    // Keys down as the keyboard arrives: nobody's here until their release.
    void ignoreKeysDown(const QSet<qint64>& keys);
    // What a change of the keyboard's place does to the keys read here.
    KeyboardWhereabouts::Steps keyboardSteps();
    // A widget of the window other than this one, or of a popup of it; else nullptr.
    const QWidget* widgetOfThisWindow(const QObject* receiver) const;

    QString& m_inputBuffer;
    QString& m_markedText;
    DeviceTextInputHooks m_hooks;
    bool m_hasInputContext = false;
    // The keys pressed since the keyboard focus came and not yet released, a held key as one
    // press.
    KeyRepeatFilter m_keyRepeats;
    // The keys down here and not yet released, by `KeyRepeatFilter::keyIdentity`.
    QHash<qint64, KeyReader> m_keyReaders;
    KeyboardWhereabouts m_whereabouts;
};
