#pragma once

#include <QSet>
#include <QtGlobal>

// The X server's keyboard, asked on Qt's own connection. By default the server repeats a held key
// with a release and a press at one instant; XKB lets each client ask for presses alone
// ("detectable auto-repeat"), which servers may refuse. A window that gets the keyboard while keys
// are down hears nothing of their presses; the server tells which keys are down.
namespace X11Keyboard {

// Asks the X server of the running application, the first time, to repeat held keys with
// presses alone; true when the application is on X and the server agreed. GUI thread only.
bool repeatWithPressesOnly();

// The keys down on the X server now, by X key code (what Qt's events carry as their native scan
// code); empty when the application is not on X. GUI thread only.
QSet<qint64> keysDown();

}  // namespace X11Keyboard
