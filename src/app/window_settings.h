#pragma once

#include "settings/run_settings.h"

// What the settings dialog offers, remembered with the chosen folder (QSettings): keeping the
// computer awake, the speed limit, the proxy, the most connections and the outage limit. What
// was never changed keeps its build value. A proxy's password is not stored: it stays in memory
// for as long as the program runs.
void restore_window_settings(RunSettings& settings);
void store_window_settings(const RunSettings& settings);
