#pragma once

#include "download/run_settings.h"

// The settings the program was built with (scripts/build -DNAME=VALUE); the portal headers are
// the caller's. The one place the build's values enter the code.
RunSettings build_settings();
