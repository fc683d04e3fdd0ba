#include "app/run_tally.h"

#include <QStringList>

void RunTally::plan(int count, bool more_to_come) {
    planned_ += count;
    more_to_come_ = more_to_come;
}

void RunTally::failed(const QString& lesson_name, const QString& cause) {
    failures_.append({lesson_name, cause});
}

QString RunTally::lesson_count_text() const {
    return QStringLiteral("第%1/%2%3课")
        .arg(current_)
        .arg(planned_)
        .arg(more_to_come_ ? QStringLiteral("+") : QString());
}

QString RunTally::summary_text() const {
    QString text = QStringLiteral("%1已保存%2课，跳过%3课，失败%4课")
                       .arg(stopped_ ? QStringLiteral("已停止：") : QString())
                       .arg(saved_)
                       .arg(skipped_)
                       .arg(failures_.size());
    if (!failures_.isEmpty()) text += QStringLiteral("（见log.txt）");
    return text;
}

QString RunTally::failures_text() const {
    if (failures_.isEmpty()) return QString();
    QStringList lines{QStringLiteral("失败的课程（各年级文件夹的log.txt记有其编号）：")};
    for (const Failure& failure : failures_) {
        lines.append(failure.lesson_name + QStringLiteral("：") + failure.cause);
    }
    return lines.join(QLatin1Char('\n'));
}
