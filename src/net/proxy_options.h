#pragma once

#include <curl/curl.h>

#include "net/proxy.h"

namespace net {

// Has easy go through choice's server (Manual), or straight to its server (None; System must be
// resolved into one of these first). libcurl's own reading of the environment is always off.
// An https server is reached through a proxy's tunnel (CONNECT), as libcurl does by itself.
void use_proxy(CURL* easy, const ProxyChoice& choice);

}  // namespace net
