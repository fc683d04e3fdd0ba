#include "run/run_tally.h"

#include <QDir>
#include <algorithm>

#include "run/space_estimate.h"

void RunTally::plan(int count, bool more_to_come) {
    planned_ += count;
    more_to_come_ = more_to_come;
}

int RunTally::lessons_left() const {
    return std::max(0, planned_ - saved_ - skipped_ - int(failures_.size()));
}

void RunTally::failed(const QString& lesson_name, const QString& cause) {
    failures_.append({lesson_name, cause});
}

void RunTally::folder_failed(const QString& phrase, const QString& folder, qint64 free_bytes) {
    folder_phrase_ = phrase;
    folder_failure_ = phrase + QStringLiteral("：") + QDir::toNativeSeparators(folder);
    if (free_bytes >= 0) {
        folder_failure_ += QStringLiteral("（剩余 %1）").arg(free_space_text(free_bytes));
    }
}

void RunTally::not_attempted(const QStringList& lesson_names, int days_unread) {
    ended_early_ = true;
    not_attempted_ = lesson_names;
    days_unread_ = days_unread;
}

QString RunTally::lesson_count_text() const {
    if (more_to_come_) {
        return QStringLiteral("第%1课，已读取%2/%3天")
            .arg(current_)
            .arg(days_read_)
            .arg(days_planned_);
    }
    return QStringLiteral("第%1/%2课").arg(current_).arg(planned_);
}

QString RunTally::summary_text() const {
    QString text = QStringLiteral("%1已保存%2课，跳过%3课，失败%4课")
                       .arg(stopped_ ? QStringLiteral("已停止：") : QString())
                       .arg(saved_)
                       .arg(skipped_)
                       .arg(failures_.size());
    if (!days_failed_.isEmpty()) {
        text += QStringLiteral("，%1天的课程未能读取").arg(days_failed_.size());
    }
    if (ended_early_) text += not_attempted_count_text();
    if (gave_up_) text = QStringLiteral("网络中断，") + text;
    if (!folder_failure_.isEmpty()) text = folder_failure_ + QStringLiteral("，") + text;
    return text;
}

QString RunTally::not_attempted_count_text() const {
    QString text = QStringLiteral("，未下载%1课").arg(not_attempted_.size());
    if (days_unread_ > 0) text += QStringLiteral("及%1天未读取的课程").arg(days_unread_);
    return text;
}

QString RunTally::failures_text() const {
    QStringList lines;
    if (!failures_.isEmpty()) {
        lines.append(QStringLiteral("失败的课程（各年级文件夹的log.txt记有其编号）："));
        for (const Failure& failure : failures_) {
            lines.append(failure.lesson_name + QStringLiteral("：") + failure.cause);
        }
    }
    if (!days_failed_.isEmpty()) {
        lines.append(QStringLiteral("未能读取课程的日期："));
        lines.append(days_failed_);
    }
    if (!not_attempted_.isEmpty()) {
        if (!folder_phrase_.isEmpty()) {
            lines.append(folder_phrase_ + QStringLiteral("，未下载的课程："));
        } else {
            lines.append(gave_up_ ? QStringLiteral("网络中断后未下载的课程：")
                                  : QStringLiteral("停止后未下载的课程："));
        }
        lines.append(not_attempted_);
    }
    if (days_unread_ > 0) {
        lines.append(QStringLiteral("另有%1天的课程未读取").arg(days_unread_));
    }
    return lines.join(QLatin1Char('\n'));
}
