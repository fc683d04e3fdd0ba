#pragma once

#include "net/fetch_types.h"

// The header fields sent with every portal request (grade page, day listing, play answer), as
// a desktop browser sends them.
const net::HeaderFields& portal_headers();
