#pragma once

#include <QByteArray>
#include <QString>

// The whole file, or nothing when it cannot be read.
QByteArray read_file(const QString& path);

// Replaces the file's content; false when it could not be written whole.
bool write_file(const QString& path, const QByteArray& content);
