// Feeds arbitrary texts to the title filter, the aspect cleaning, the lesson name and the
// course keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "schedule/lesson_rules.h"

namespace {

QString take_text(FuzzedDataProvider& input) {
    const std::string bytes = input.ConsumeRandomLengthString(512);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString title = take_text(input);
    const QString aspect = take_text(input);
    const QString date = take_text(input);
    const QString grade = take_text(input);
    const QString author = take_text(input);
    const QString content_id = take_text(input);

    sub_subject(title);
    const QString cleaned = clean_aspect(aspect);
    for (const char c : {'?', '*', '\t', '\n', '\r'}) FUZZ_CHECK(!cleaned.contains(QLatin1Char(c)));
    FUZZ_CHECK(clean_aspect(cleaned) == cleaned);

    const QString name = subject_name(date, grade, title, aspect, author, content_id);
    FUZZ_CHECK(name.startsWith(date + QLatin1Char('-') + grade + QLatin1Char('-') + title));
    FUZZ_CHECK(name.endsWith(author + content_id));

    // Every rule gives a course key that begins with its subject key.
    const CourseKeys keys = subject_name_format(title + cleaned);
    FUZZ_CHECK(keys.course_key.startsWith(keys.subject_key));
    FUZZ_CHECK(!keys.course_key.isEmpty());
    return 0;
}
