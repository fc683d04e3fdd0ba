// Feeds arbitrary bytes to the grade page reader as an HTML body, and each option's text to the
// weekday rule.
#include <QByteArray>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "schedule/grade_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray html(reinterpret_cast<const char*>(data), static_cast<int>(size));
    static const QRegularExpression date_form(QStringLiteral("^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}$"));
    for (const DayOption& option : parse_day_options(html)) {
        FUZZ_CHECK(option.has_value || option.value.isEmpty());
        const std::optional<QString> week_day = get_week_day(option.text);
        if (week_day) FUZZ_CHECK(date_form.match(option.text).hasMatch());
    }
    return 0;
}
