#pragma once

#include <QString>

// The short phrase that tells the user why a lesson failed, from the detailed cause that
// standard error and the tests read. unreachable: the lesson's server stayed away for
// outage_limit_s.
QString failure_phrase(const QString& cause, bool unreachable, int outage_limit_s);

// Causes that say the download folder takes nothing more, for any lesson alike.
enum class FolderTrouble { None, Full, Unwritable };
FolderTrouble folder_trouble(const QString& cause);
