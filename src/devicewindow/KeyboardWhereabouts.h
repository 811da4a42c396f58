#pragma once

#include <QSet>
#include <Qt>

#include <functional>

class QWidget;

// Where a device window's keyboard is: one value, which `moveTo` alone changes, each change doing
// at once what it asks of the keys held. Every way out of the window (another window or
// application, a popup of its own, a switch of device, a close) ends what its keys hold on the
// device, as their release would; only a focus move between the window's own widgets keeps it.
// Told by the window's keyboard focus (`DeviceTextInput`). GUI thread only.
class KeyboardWhereabouts {
public:
    enum class Place {
        // Another window or application, or none yet: no key read here is held.
        away,
        // The window's keyboard focus: keys go to the device.
        textInput,
        // Another widget of the window: the keys given there are noted as nobody's.
        otherWidget,
        // A popup of the window, which takes the keys while open; noted as above.
        popup,
        // Between a switch of device and the focus the switch gives back.
        newDevice,
    };

    // What the changes do to the keys down.
    struct Steps {
        // A key read here is still down.
        std::function<bool()> holdsKeys;
        // Every key down ends as its release would: what it holds on the device ends (a mapped
        // key's contact), and it is nobody's here until its release.
        std::function<void()> endKeys;
        // Key mapping's contacts end; the keys keep their readers, a mapped one lifted until its
        // release.
        std::function<void()> liftContacts;
        // The keys down now stay with the device the window showed until their release.
        std::function<void()> leaveKeysWithOldDevice;
        // The keys are nobody's here until their release.
        std::function<void(const QSet<qint64>&)> ignoreKeys;
        // Calls its argument with the keys down as the keyboard came, where the platform tells,
        // at once or once it told (by `KeyRepeatFilter::keyIdentity`).
        std::function<void(std::function<void(const QSet<qint64>&)>)> keysDownAsItCame;
        // Calls its argument once the event that is being handled is done with.
        std::function<void(std::function<void()>)> later;
    };

    explicit KeyboardWhereabouts(Steps steps);

    // Another widget or a popup of the window has the keyboard.
    bool isElsewhereInWindow() const;
    // A key was pressed or released at the window's keyboard focus.
    void noteKeyRead(qint64 key) { m_keysReadSinceArrival.insert(key); }

    // The window's keyboard focus got the focus for `reason`.
    void focusCame(Qt::FocusReason reason);
    // It lost the focus for `reason`; `window` is its top-level widget.
    void focusWent(Qt::FocusReason reason, const QWidget* window);
    // `window` lost the activation (`QEvent::WindowDeactivate`).
    void windowDeactivated(const QWidget* window);
    // The window is about to show another device.
    void deviceSwitchStarts();
    void windowCloses();

    // Qt takes the activation from `window` while the platform still gives it the keyboard: Qt
    // hides the window itself, for good or to make its native window again and show it (as a
    // change of its flags does).
    static bool isOwnDeactivation(const QWidget* window);

private:
    void moveTo(Place next);
    // The window lost the activation: away, unless Qt hid it only to show it again.
    void windowWent(const QWidget* window);
    // Keys held as the keyboard arrives were pressed for another window, or before this one had
    // it: nobody's here. Told once keys may have been read here, only those neither pressed nor
    // released here since.
    void ignoreKeysDownAsItCame();

    Steps m_steps;
    Place m_place = Place::away;
    // Counts the times the keyboard came, and the keys read here since it last came.
    quint64 m_arrivals = 0;
    QSet<qint64> m_keysReadSinceArrival;
};
