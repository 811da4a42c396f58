#pragma once

#include <QSet>
#include <QtGlobal>

#include <functional>

class QWidget;

// The X server's keyboard, asked on Qt's own connection. By default the server repeats a held key
// with a release and a press at one instant; XKB lets each client ask for presses alone
// ("detectable auto-repeat"), which servers may refuse. A window that gets the keyboard while keys
// are down hears nothing of their presses; the server tells which keys are down. Asked as Qt
// hands the focus on, it would also count a key pressed after the focus came and before Qt read
// that: a window that selects KeymapState hears the keys down as it gets the keyboard
// (KeymapNotify, right after the FocusIn and before any key event that follows).
namespace X11Keyboard {

// Asks the X server of the running application, the first time, to repeat held keys with
// presses alone; true when the application is on X and the server agreed. GUI thread only.
bool repeatWithPressesOnly();

// The keys down on the X server now, by X key code (what Qt's events carry as their native scan
// code); empty when the application is not on X. GUI thread only.
QSet<qint64> keysDown();

// From now on the X server tells which keys are down each time `window`, a top-level widget, gets
// the keyboard; asked of its native window at once and again at each show, as Qt sets its events
// anew when it makes it again. Qt also sets them anew as the flags of the native window change:
// asked again after that. Nothing where the application is not on X. GUI thread only.
void watchKeysAtFocus(QWidget* window);

// Calls `answer` with the keys down as the X server gave the watched `window` the keyboard, the
// first time it is asked while Qt hands that focus on; where the server has yet to tell, as soon
// as it does. Otherwise (the focus moved inside the application, the window is not watched, the
// application is not on X) with `keysDown()` at once. GUI thread only.
void keysDownAsFocusCame(QWidget* window, std::function<void(const QSet<qint64>&)> answer);

}  // namespace X11Keyboard
