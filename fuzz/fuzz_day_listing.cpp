// Feeds arbitrary bytes to the day listing reader as a JSON body, then names every kept lesson
// the way a download would.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "files/safe_names.h"
#include "fuzz_check.h"
#include "name_checks.h"
#include "schedule/day_listing.h"
#include "schedule/lesson_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<DayListing> listing = parse_day_listing(body);
    if (!listing) return 0;
    check_file_name(grade_folder_name(listing->grade_text), true);
    for (const Lesson& lesson : listing->lessons) {
        FUZZ_CHECK(sub_subject(lesson.title));
        const QString aspect = clean_aspect(lesson.aspect);
        const CourseKeys keys = subject_name_format(lesson.title + aspect);
        FUZZ_CHECK(keys.course_key.startsWith(keys.subject_key));
        const QString name = subject_name(listing->date, listing->grade_text, lesson.title,
                                          lesson.aspect, lesson.author, lesson.content_id);
        FUZZ_CHECK(name.endsWith(lesson.content_id));
        check_file_name(video_file_name(name), false);
    }
    return 0;
}
