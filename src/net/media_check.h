#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "net/fetch_types.h"

namespace net {

// How many bytes of a body's start the media checks look at.
constexpr int kMediaHeadBytes = 8;

// Whether a body whose first bytes are head (up to kMediaHeadBytes of them, fewer while more
// are to come) can be the media asked for; false only once it cannot.
bool can_begin_media(MediaCheck check, const QByteArray& head);

// Why a whole body of size bytes that begins with head (its first kMediaHeadBytes, or all of
// it when shorter) is not the media asked for; empty when it passes.
QString whole_media_problem(MediaCheck check, const QByteArray& head, qint64 size);

}  // namespace net
