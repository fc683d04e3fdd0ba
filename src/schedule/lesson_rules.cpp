#include "schedule/lesson_rules.h"

#include <QRegularExpression>
#include <array>
#include <initializer_list>

namespace {

// Twelve two-character subject names, one after another; titles are tested as substrings of it.
const QString kSubjectString = QStringLiteral("语文数学英语外语物理化学生物地理历史思想道德科学");

// The first n characters; a character outside the basic plane is one character, not two.
QString first_chars(const QString& text, int n) {
    int end = 0;
    for (int taken = 0; taken < n && end < text.size(); ++taken) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

// Which text a rule looks at, and how.
enum class Field { Name, Edition, None };
enum class Test { Equals, Contains, Always };

// Where one piece of a key comes from.
struct Piece {
    enum Source { Nothing, Name, Edition, Text } source;
    const char* text;
};
constexpr Piece kNothing{Piece::Nothing, nullptr};
constexpr Piece kName{Piece::Name, nullptr};
constexpr Piece kEdition{Piece::Edition, nullptr};
constexpr Piece text(const char* t) { return {Piece::Text, t}; }

struct KeyRule {
    Field field;
    Test test;
    std::array<const char*, 2> values;  // unused slots are nullptr
    Piece course_head;
    Piece course_tail;
    Piece subject;
};

// For texts of the form "name（edition版）…"; the first rule that applies wins.
const std::array<KeyRule, 6> kEditionRules = {{
    {Field::Name, Test::Equals, {"语文", "化学"}, kName, kNothing, kName},
    {Field::Name, Test::Contains, {"道德", "思想"}, text("道德"), kNothing, text("道德")},
    {Field::Name, Test::Equals, {"外语", nullptr}, text("英语"), kEdition, text("英语")},
    {Field::Edition, Test::Equals, {"部编", nullptr}, kName, text("人教"), kName},
    // The portal misspells 冀少 as 翼少.
    {Field::Edition, Test::Equals, {"翼少", nullptr}, kName, text("冀少"), kName},
    {Field::None, Test::Always, {nullptr, nullptr}, kName, kEdition, kName},
}};

// For other texts, where the name is the first two characters and there is no edition.
const std::array<KeyRule, 5> kPlainRules = {{
    {Field::Name, Test::Equals, {"语文", "化学"}, kName, kNothing, kName},
    {Field::Name, Test::Equals, {"道德", "思想"}, text("道德"), kNothing, text("道德")},
    {Field::Name, Test::Equals, {"外语", "英语"}, text("英语人教"), kNothing, text("英语")},
    {Field::Name, Test::Equals, {"物理", nullptr}, text("物理沪粤"), kNothing, text("物理")},
    {Field::None, Test::Always, {nullptr, nullptr}, kName, text("人教"), kName},
}};

bool applies(const KeyRule& rule, const QString& name, const QString& edition) {
    if (rule.test == Test::Always) return true;
    const QString& field = rule.field == Field::Name ? name : edition;
    for (const char* value : rule.values) {
        if (!value) continue;
        const QString v = QString::fromUtf8(value);
        if (rule.test == Test::Equals ? field == v : field.contains(v)) return true;
    }
    return false;
}

QString piece(const Piece& p, const QString& name, const QString& edition) {
    switch (p.source) {
        case Piece::Name:
            return name;
        case Piece::Edition:
            return edition;
        case Piece::Text:
            return QString::fromUtf8(p.text);
        case Piece::Nothing:
            break;
    }
    return {};
}

template <std::size_t N>
CourseKeys apply_first(const std::array<KeyRule, N>& rules, const QString& name,
                       const QString& edition) {
    for (const KeyRule& rule : rules) {
        if (!applies(rule, name, edition)) continue;
        return {piece(rule.course_head, name, edition) + piece(rule.course_tail, name, edition),
                piece(rule.subject, name, edition)};
    }
    return {};  // unreachable: each table ends with a rule that always applies
}

}  // namespace

bool sub_subject(const QString& title) { return kSubjectString.contains(first_chars(title, 2)); }

QString clean_aspect(const QString& aspect) {
    static const QRegularExpression unsafe(QStringLiteral("[?*\\t\\n\\r]"));
    return QString(aspect).remove(unsafe);
}

QString subject_name(const QString& date, const QString& grade_text, const QString& title,
                     const QString& aspect, const QString& author, const QString& content_id) {
    return date + QLatin1Char('-') + grade_text + QLatin1Char('-') + title + QLatin1Char('-') +
           clean_aspect(aspect) + QLatin1Char('-') + author + content_id;
}

LessonFields lesson_fields(const QString& date, const QString& title, const QString& aspect,
                           const QString& author) {
    return {date, title, clean_aspect(aspect), author};
}

LessonFields fields_from_name(const QString& name, const QString& grade_text,
                              const QString& content_id) {
    const QString grade = QLatin1Char('-') + grade_text + QLatin1Char('-');
    const int grade_at = grade_text.isEmpty() ? -1 : name.indexOf(grade);
    if (grade_at < 0) return {};
    QString rest = name.mid(grade_at + grade.size());
    if (!content_id.isEmpty() && rest.endsWith(content_id)) rest.chop(content_id.size());
    const int course_end = rest.indexOf(QLatin1Char('-'));
    const int teacher_start = rest.lastIndexOf(QLatin1Char('-'));
    if (course_end < 0 || teacher_start == course_end) return {name.left(grade_at), rest, {}, {}};
    return {name.left(grade_at), rest.left(course_end),
            rest.mid(course_end + 1, teacher_start - course_end - 1), rest.mid(teacher_start + 1)};
}

namespace {

// Whether the edition form can match: a "（" after at least one character and a "版）" after at
// least one more, all before the first line feed. Without a match the pattern backtracks in
// quadratic time, which a hostile title with thousands of "（" turns into seconds per lesson.
bool has_edition_form(const QString& text) {
    const int line_end = text.indexOf(QLatin1Char('\n'));
    const QStringRef line = line_end < 0 ? QStringRef(&text) : text.leftRef(line_end);
    const int open = line.indexOf(QStringLiteral("（"), 1);
    return open >= 0 && line.indexOf(QStringLiteral("版）"), open + 2) >= 0;
}

}  // namespace

CourseKeys subject_name_format(const QString& subject_title) {
    // (*LF): a dot stops at a line feed only, whatever newline convention PCRE2 was built with.
    static const QRegularExpression edition_form(QStringLiteral("(*LF)(.+?)（(.+?)版）"));
    const QRegularExpressionMatch match =
        has_edition_form(subject_title)
            ? edition_form.match(subject_title, 0, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchoredMatchOption)
            : QRegularExpressionMatch();
    if (match.hasMatch()) return apply_first(kEditionRules, match.captured(1), match.captured(2));
    return apply_first(kPlainRules, first_chars(subject_title, 2), QString());
}
