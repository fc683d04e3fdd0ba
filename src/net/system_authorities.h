#pragma once

#include <curl/curl.h>

// Has https transfers of easy checked against the system's certificate authorities where libcurl
// does not find them by itself: on Windows, its certificate store.
void use_system_authorities(CURL* easy);
