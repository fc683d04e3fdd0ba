#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// info.playurl of a play answer; nothing when the answer is not JSON or has no such text.
std::optional<QString> play_url_from_answer(const QByteArray& body);
