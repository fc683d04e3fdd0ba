#include "settings/run_settings.h"

QueueSettings RunSettings::queue_settings() const {
    QueueSettings settings;
    settings.timeout_ms = timeout_ms;
    settings.backoff = backoff;
    settings.proxy = proxy;
    return settings;
}
