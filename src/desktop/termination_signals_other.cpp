#include <QtGlobal>

#ifndef Q_OS_UNIX

#include "desktop/termination_signals.h"

void close_on_termination_signals(QWidget*) {}

#endif
