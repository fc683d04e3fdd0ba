#include <windows.h>

#include "console/console.h"
#include "desktop/wake_hold.h"

namespace {

class WindowsWakeHold : public WakeHold {
public:
    ~WindowsWakeHold() override { release(); }

    void hold(const QString&) override {
        if (held_) return;
        // Kept for the thread until it is cleared: the system, not the display, stays on.
        held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        if (!held_ && !told_) {
            told_ = true;
            diagnostic_line(QStringLiteral("keeping the computer awake: SetThreadExecutionState "
                                           "failed (error %1)")
                                .arg(GetLastError()));
        }
    }

    void release() override {
        if (!held_) return;
        SetThreadExecutionState(ES_CONTINUOUS);
        held_ = false;
    }

    bool on_battery() override {
        SYSTEM_POWER_STATUS status;
        return GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
    }

private:
    bool held_ = false;
    bool told_ = false;
};

}  // namespace

std::unique_ptr<WakeHold> make_system_wake_hold() { return std::make_unique<WindowsWakeHold>(); }
