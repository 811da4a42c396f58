#include "devicewindow/KeyboardWhereabouts.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

KeyboardWhereabouts::KeyboardWhereabouts(Steps steps) : m_steps(std::move(steps)) {}

bool KeyboardWhereabouts::isElsewhereInWindow() const {
    return m_place == Place::otherWidget || m_place == Place::popup;
}

// An activation that finds the focus elsewhere in the window: the keyboard went away meanwhile,
// unseen here.
void KeyboardWhereabouts::focusCame(Qt::FocusReason reason) {
    if (reason == Qt::ActiveWindowFocusReason && isElsewhereInWindow()) {
        moveTo(Place::away);
    }
    moveTo(Place::textInput);
}

// Away or with the old device, the keyboard has left already; a switch gives the focus back.
void KeyboardWhereabouts::focusWent(Qt::FocusReason reason, const QWidget* window) {
    if (m_place != Place::textInput) {
        return;
    }
    if (reason == Qt::ActiveWindowFocusReason) {
        windowWent(window);
    } else {
        moveTo(reason == Qt::PopupFocusReason ? Place::popup : Place::otherWidget);
    }
}

// Where the window's keyboard focus had the focus, its own going tells (`focusWent`).
void KeyboardWhereabouts::windowDeactivated(const QWidget* window) {
    if (isElsewhereInWindow()) {
        windowWent(window);
    }
}

// A window Qt hid to make its native window again is shown again before Qt is done, and its
// keyboard stays; one hidden for good has none.
void KeyboardWhereabouts::windowWent(const QWidget* window) {
    if (!isOwnDeactivation(window)) {
        moveTo(Place::away);
        return;
    }
    m_steps.later([this, hidden = QPointer<const QWidget>(window)] {
        if (!hidden || !hidden->isVisible()) {
            moveTo(Place::away);
        }
    });
}

// Elsewhere in the window, the focus stays there through the switch.
void KeyboardWhereabouts::deviceSwitchStarts() {
    m_steps.leaveKeysWithOldDevice();
    if (m_place == Place::textInput) {
        moveTo(Place::newDevice);
    } else if (isElsewhereInWindow()) {
        m_steps.liftContacts();
    }
}

void KeyboardWhereabouts::windowCloses() {
    moveTo(Place::away);
}

bool KeyboardWhereabouts::isOwnDeactivation(const QWidget* window) {
    const QWindow* focus = QGuiApplication::focusWindow();
    return window && focus && focus == window->windowHandle();
}

// The one place the keyboard's place changes. Coming from away, keys the window read meanwhile
// end first: with no window focused, X hands the keys to the window under the pointer.
void KeyboardWhereabouts::moveTo(Place next) {
    const Place from = std::exchange(m_place, next);
    if (from == next) {
        return;
    }
    switch (next) {
        case Place::away:
            m_steps.endKeys();
            return;
        case Place::textInput:
            if (from == Place::away && m_steps.holdsKeys()) {
                m_steps.endKeys();
            }
            if (from == Place::away || from == Place::newDevice) {
                ignoreKeysDownAsItCame();
            }
            return;
        case Place::popup:
        case Place::newDevice:
            m_steps.liftContacts();
            return;
        case Place::otherWidget:
            return;
    }
}

void KeyboardWhereabouts::ignoreKeysDownAsItCame() {
    const quint64 arrival = ++m_arrivals;
    m_keysReadSinceArrival.clear();
    if (!m_steps.keysDownAsItCame) {
        return;
    }
    m_steps.keysDownAsItCame([this, arrival](const QSet<qint64>& keys) {
        if (arrival == m_arrivals && m_place == Place::textInput) {
            m_steps.ignoreKeys(keys - m_keysReadSinceArrival);
        }
    });
}
