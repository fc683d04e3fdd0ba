#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Renames from over to (replacing it); false when that failed.
bool rename_over(const QString& from, const QString& to);

// Copies the parts byte for byte, in order, into target + kUnfinishedSuffix and renames that over
// target only when every part was copied; otherwise target is left as it was and the unfinished
// file is removed. keep_going is asked before each block is copied; false abandons the
// join.
bool join_files(const QStringList& parts, const QString& target,
                const std::function<bool()>& keep_going);
