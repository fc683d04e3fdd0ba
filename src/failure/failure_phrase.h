#pragma once

#include <QString>

#include "failure/failure.h"

// The short phrase that tells the user why a lesson failed, by the failure's kind: the detail
// is for standard error and the tests. outage_limit_s: how long a server was waited for before
// it counted as unreachable.
QString failure_phrase(const Failure& failure, int outage_limit_s);
