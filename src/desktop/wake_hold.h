#pragma once

#include <QString>
#include <memory>

// Keeps the computer from going to sleep by itself while held; the display may still sleep, and
// a closed lid or the power button still puts the computer to sleep. The system lets go of a
// hold when the process ends, a crash included.
class WakeHold {
public:
    virtual ~WakeHold() = default;
    // Asks the system to stay awake, for why (the user may read it in the system's list of
    // what holds it awake); a hold already taken stands. What the system cannot do is said once
    // on standard error, and the run goes on.
    virtual void hold(const QString& why) = 0;
    // Lets the system sleep again; nothing when nothing is held.
    virtual void release() = 0;
    // The computer runs on its battery, where the system may end a hold by itself.
    virtual bool on_battery() = 0;
};

// The system's: SetThreadExecutionState on Windows, called on the thread that calls hold() (the
// window's); on Linux the login manager's inhibitor over D-Bus, or else the desktop portal's, or
// else the screen saver's.
std::unique_ptr<WakeHold> make_system_wake_hold();
