#pragma once

#include <QDir>
#include <QString>

#include "fuzz_check.h"

// What every name that goes below the download folder must satisfy: a single path component
// that stays where it is put.
inline void check_file_name(const QString& name, bool may_be_empty) {
    FUZZ_CHECK(may_be_empty || !name.isEmpty());
    FUZZ_CHECK(!name.contains(QLatin1Char('/')));
    FUZZ_CHECK(!name.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!name.contains(QChar(0)));
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    if (name.isEmpty()) return;
    const QString folder = QStringLiteral("/downloads/cache");
    const QString path = folder + QLatin1Char('/') + name;
    FUZZ_CHECK(QDir::cleanPath(path) == path);
}
