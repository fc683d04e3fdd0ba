#pragma once

#include <QString>

// Playlists and segments are fetched over http or https only.
bool is_web_address(const QString& address);
