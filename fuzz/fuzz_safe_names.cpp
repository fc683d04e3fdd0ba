// Feeds arbitrary texts to the segment file name rule and the folder and file name guards.
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "files/safe_names.h"
#include "fuzz_check.h"
#include "name_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QString segment = segment_file_name(text);
    check_file_name(segment, true);
    FUZZ_CHECK(!segment.contains(QLatin1Char('?')));
    // The name comes from the second "/"-separated piece and nowhere else.
    const QStringList pieces = text.split(QLatin1Char('/'));
    if (pieces.size() < 2) FUZZ_CHECK(segment.isEmpty());

    const QString grade = grade_folder_name(text);
    check_file_name(grade, true);
    FUZZ_CHECK(QFile::encodeName(grade).size() <= kMaxNameBytes);

    const QString video = video_file_name(text);
    check_file_name(video, false);
    FUZZ_CHECK(video.endsWith(QLatin1String(".mp4")));
    // The unfinished video's name fits the file system too.
    FUZZ_CHECK(QFile::encodeName(video + kUnfinishedSuffix).size() <= kMaxNameBytes);

    // Every segment of a lesson has a name of its own, whatever its URI.
    const QStringList uris = text.split(QLatin1Char('\n'));
    QStringList names = segment_file_names(uris, QStringLiteral("id"));
    FUZZ_CHECK(names.size() == uris.size());
    FUZZ_CHECK(names.removeDuplicates() == 0);
    for (const QString& name : names) check_file_name(name, false);

    const QString stripped = strip_separators(text);
    FUZZ_CHECK(strip_separators(stripped) == stripped);
    return 0;
}
