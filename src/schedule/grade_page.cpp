#include "schedule/grade_page.h"

#include <gumbo.h>

#include <QDate>
#include <QRegularExpression>
#include <array>
#include <vector>

namespace {

void append_text(const GumboNode* node, QByteArray& text) {
    // Iterative, so deeply nested hostile markup cannot exhaust the stack.
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* current = pending.back();
        pending.pop_back();
        switch (current->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text.append(current->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboVector& children = current->v.element.children;
                for (unsigned i = children.length; i > 0; --i) {
                    pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
                }
                break;
            }
            default:
                break;
        }
    }
}

DayOption day_option(const GumboNode* option) {
    DayOption day;
    const GumboAttribute* value = gumbo_get_attribute(&option->v.element.attributes, "value");
    day.has_value = value != nullptr;
    if (value) day.value = QString::fromUtf8(value->value);
    QByteArray text;
    append_text(option, text);
    day.text = QString::fromUtf8(text);
    return day;
}

}  // namespace

QList<DayOption> parse_day_options(const QByteArray& html) {
    QList<DayOption> options;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(),
                                                   static_cast<size_t>(html.size()));
    std::vector<const GumboNode*> pending{output->document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            if (node->v.element.tag == GUMBO_TAG_OPTION) options.append(day_option(node));
            children = &node->v.element.children;
        }
        if (!children) continue;
        for (unsigned i = children->length; i > 0; --i) {
            pending.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return options;
}

std::optional<QDate> day_date(const QString& date) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const QRegularExpressionMatch match = form.match(date);
    if (!match.hasMatch()) return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt());
    if (!day.isValid()) return std::nullopt;
    return day;
}

std::optional<QString> get_week_day(const QString& date) {
    static const std::array<const char*, 7> names = {"星期一", "星期二", "星期三", "星期四",
                                                     "星期五", "星期六", "星期日"};
    const std::optional<QDate> day = day_date(date);
    if (!day) return std::nullopt;
    return QString::fromUtf8(names[static_cast<size_t>(day->dayOfWeek() - 1)]);
}
