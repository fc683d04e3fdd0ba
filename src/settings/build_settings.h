#pragma once

#include "settings/run_settings.h"

// The settings the program was built with (scripts/build -DNAME=VALUE), with the caller's portal
// headers. The one place the build's values enter the code.
RunSettings build_settings(const net::HeaderFields& portal_headers);

// The program's version: the CMake project's.
QString program_version();
