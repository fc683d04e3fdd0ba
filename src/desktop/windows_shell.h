#pragma once

#include <qwindowdefs.h>

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
// A GUI program has no console of its own: when started from one, the progress lines go to it
// (standard output and error not redirected elsewhere); otherwise they are dropped.
void attach_parent_console();

// Ties the window to the Start-menu entry of the same id on the task bar.
void set_app_user_model_id(const QString& app_id);

// The window's task bar button shows percent as its progress; below 0 it shows none.
void set_taskbar_progress(WId window, int percent);

// Makes the window's close box (its system menu's Close) usable again.
void enable_close_box(WId window);
#endif
