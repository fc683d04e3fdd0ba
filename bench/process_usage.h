#pragma once

// What a benchmark phase cost the whole process (client, file work and the simulator's threads).

// Peak resident memory of the process since the last reset, in KiB (VmHWM).
long peak_rss_kib();
// Lets the next phase's peak be measured on its own.
void reset_peak_rss();
// Processor time of the process so far: on a shared machine, the part of a phase's time that is
// its own work.
double cpu_seconds();
