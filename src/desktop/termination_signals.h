#pragma once

class QWidget;

// SIGTERM, SIGINT and SIGHUP (a logout, a terminal's Ctrl-C) close window as the user would:
// the run stops, leaves nothing partial and releases its folder; then the application quits.
// Call once, after the application object exists. Nothing on systems without these signals.
void close_on_termination_signals(QWidget* window);
