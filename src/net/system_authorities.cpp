#include "net/system_authorities.h"

#include <QtGlobal>

void use_system_authorities([[maybe_unused]] CURL* easy) {
#ifdef Q_OS_WIN
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}
