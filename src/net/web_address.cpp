#include "net/web_address.h"

#include <QUrl>

bool is_web_address(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
