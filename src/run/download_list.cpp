#include "run/download_list.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>

#include "lesson/download_engine.h"

namespace {

constexpr std::array<const char*, DownloadList::ColumnCount> kHeaders = {
    "日期", "课程", "课题", "教师", "大小", "进度", "剩余时间", "状态"};

QString size_text(qint64 bytes) {
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < qint64(1024) * 1024 * 1024) {
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    }
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

constexpr int kCountdownIntervalMs = 250;

QString retry_cause_text(RetryWait::Cause cause) {
    switch (cause) {
        case RetryWait::Cause::Busy:
            return QStringLiteral("服务器忙");
        case RetryWait::Cause::ServerError:
            return QStringLiteral("服务器出错");
        case RetryWait::Cause::TimedOut:
            return QStringLiteral("超时");
        case RetryWait::Cause::Broken:
            return QStringLiteral("连接中断");
        case RetryWait::Cause::BadData:
            return QStringLiteral("数据有误");
    }
    return QString();
}

bool is_final(DownloadList::State state) {
    return state == DownloadList::State::Saved || state == DownloadList::State::Skipped ||
           state == DownloadList::State::Failed || state == DownloadList::State::NotTried;
}

}  // namespace

DownloadList::Row::Row(BatchLesson lesson_) : lesson(std::move(lesson_)) {
    fields = lesson.fields.is_empty()
                 ? fields_from_name(lesson.lesson_name, lesson.grade_text, lesson.content_id)
                 : lesson.fields;
}

DownloadList::DownloadList(DownloadEngine& engine, QObject* parent) : QAbstractTableModel(parent) {
    connect(&engine, &DownloadEngine::lesson_started, this, &DownloadList::on_lesson_started);
    connect(&engine, &DownloadEngine::progress, this, &DownloadList::on_progress);
    connect(&engine, &DownloadEngine::network_lost, this,
            [this](const QString& content_id, const QString& lesson_name) {
                on_network(content_id, lesson_name, true);
            });
    connect(&engine, &DownloadEngine::network_restored, this,
            [this](const QString& content_id, const QString& lesson_name) {
                on_network(content_id, lesson_name, false);
            });
    connect(&engine, &DownloadEngine::lesson_retrying, this, &DownloadList::on_retrying);
    countdown_.setInterval(kCountdownIntervalMs);
    connect(&countdown_, &QTimer::timeout, this, &DownloadList::count_down);
}

void DownloadList::follow(LessonBatch* batch) {
    if (batch_) disconnect(batch_, nullptr, this, nullptr);
    if (batch->folder() != folder_) show_folder(batch->folder());
    batch_ = batch;
    run_rows_.clear();
    removed_ = RemovedRunRows();
    begun_ = 0;
    ++last_run_;
    run_starts_.insert(last_run_, QDateTime::currentDateTime());
    add_run_rows(batch->lessons_waiting());
    // Lessons a plan had left that this run does not take will not be fetched by continuing it.
    const QSet<int> taken(run_rows_.cbegin(), run_rows_.cend());
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row).state == State::Waiting && !taken.contains(row)) {
            rows_[row].state = State::NotTried;
            changed(row);
        }
    }
    keep();
    connect(batch, &LessonBatch::lessons_planned, this, &DownloadList::on_planned);
    connect(batch, &LessonBatch::lesson_begun, this, &DownloadList::on_begun);
    connect(batch, &LessonBatch::lesson_downloading, this, &DownloadList::on_downloading);
    connect(batch, &LessonBatch::lesson_ended, this, &DownloadList::on_ended);
    connect(batch, &LessonBatch::lesson_taken_out, this, &DownloadList::on_taken_out);
    connect(batch, &LessonBatch::finished, this, &DownloadList::on_finished);
}

void DownloadList::add_run_rows(const QList<BatchLesson>& lessons) {
    // Looked up once for all the lessons, as a long run plans thousands of them at a time.
    QHash<QString, QList<int>> updatable = rows_to_update();
    for (const BatchLesson& lesson : lessons) {
        Row run_row{lesson};
        run_row.run = last_run_;
        QList<int>& same = updatable[lesson_key(lesson)];
        const int row = same.isEmpty() ? -1 : same.takeFirst();
        if (row >= 0) {
            rows_[row] = run_row;
            run_rows_.append(row);
            changed(row);
            continue;
        }
        beginInsertRows(QModelIndex(), rows_.size(), rows_.size());
        rows_.append(run_row);
        run_rows_.append(rows_.size() - 1);
        endInsertRows();
    }
}

QString DownloadList::lesson_key(const BatchLesson& lesson) {
    return lesson.content_id + QLatin1Char('\n') + lesson.lesson_name;
}

QHash<QString, QList<int>> DownloadList::rows_to_update() const {
    const QSet<int> taken(run_rows_.cbegin(), run_rows_.cend());
    QHash<QString, QList<int>> rows;
    for (int row = 0; row < rows_.size(); ++row) {
        const Row& known = rows_.at(row);
        if ((known.state == State::Failed || known.state == State::NotTried ||
             known.state == State::Waiting) &&
            !taken.contains(row)) {
            rows[lesson_key(known.lesson)].append(row);
        }
    }
    return rows;
}

int DownloadList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

int DownloadList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString DownloadList::state_text(State state, const QString& phrase) {
    switch (state) {
        case State::Waiting:
            return QStringLiteral("等待");
        case State::Downloading:
            return QStringLiteral("下载中");
        case State::Retrying:
            return QStringLiteral("重试中");
        case State::NetworkLost:
            return QStringLiteral("网络中断");
        case State::MakingVideo:
            return QStringLiteral("生成视频");
        case State::Saved:
            return QStringLiteral("已保存");
        case State::Skipped:
            return QStringLiteral("已跳过");
        case State::Failed:
            return QStringLiteral("失败：") + phrase;
        case State::NotTried:
            return QStringLiteral("未下载");
    }
    return QString();
}

QString DownloadList::shown_state(const Row& row) {
    if (row.state != State::Retrying) return state_text(row.state, row.phrase);
    if (row.retry.server_asked && !row.retry_until.hasExpired()) {
        const qint64 seconds_left = (row.retry_until.remainingTime() + 999) / 1000;
        return QStringLiteral("等待服务器（还需%1秒）").arg(seconds_left);
    }
    return QStringLiteral("重试中（第%1次，%2）")
        .arg(row.retry.retry)
        .arg(retry_cause_text(row.retry.cause));
}

QVariant DownloadList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const Row& row = rows_.at(index.row());
    switch (role) {
        case StateRole:
            return int(row.state);
        case VideoFileRole:
            return row.video_file;
        case CauseRole:
            return row.cause;
        case LessonNameRole:
            return row.lesson.lesson_name;
        case ContentIdRole:
            return row.lesson.content_id;
        case DetailRole:
            return detail_text(index.row());
        case PercentRole:
            if (row.state == State::Saved || row.state == State::MakingVideo) return 100;
            return row.segments > 0 ? row.segments_arrived * 100 / row.segments : 0;
        case Qt::ToolTipRole:
            switch (index.column()) {
                case StateColumn:
                    return row.cause.isEmpty() ? shown_state(row)
                                               : shown_state(row) + QLatin1Char('\n') + row.cause;
                case TimeLeftColumn:
                    return row.speed;
                case ProgressColumn:
                    return row.segments > 0 ? QVariant(QStringLiteral("%1/%2段")
                                                           .arg(row.segments_arrived)
                                                           .arg(row.segments))
                                            : QVariant();
                case SizeColumn:
                    return QVariant();
                default: {
                    const QString run = run_text(index.row());
                    return row.lesson.lesson_name + QStringLiteral("\n编号：") +
                           row.lesson.content_id +
                           (run.isEmpty() ? QString() : QLatin1Char('\n') + run);
                }
            }
        case Qt::TextAlignmentRole:
            if (index.column() == SizeColumn || index.column() == TimeLeftColumn) {
                return int(Qt::AlignRight | Qt::AlignVCenter);
            }
            return QVariant();
        case Qt::DisplayRole:
            break;
        default:
            return QVariant();
    }
    switch (index.column()) {
        case DateColumn:
            return row.fields.date;
        case CourseColumn:
            return row.fields.course;
        case TopicColumn:
            return row.fields.topic;
        case TeacherColumn:
            return row.fields.teacher;
        case SizeColumn:
            return row.bytes > 0 ? size_text(row.bytes) : QString();
        case ProgressColumn:
            if (row.state == State::Saved) return QStringLiteral("100%");
            return row.segments > 0
                       ? QStringLiteral("%1/%2段").arg(row.segments_arrived).arg(row.segments)
                       : QString();
        case TimeLeftColumn:
            return row.time_left;
        case StateColumn:
            return shown_state(row);
        default:
            return QVariant();
    }
}

QString DownloadList::detail_text(int row_number) const {
    const Row& row = rows_.at(row_number);
    QStringList lines{row.lesson.lesson_name, QStringLiteral("编号：") + row.lesson.content_id};
    if (!row.video_file.isEmpty()) lines.append(QStringLiteral("视频：") + row.video_file);
    lines.append(QStringLiteral("状态：") + shown_state(row));
    if (!row.cause.isEmpty()) lines.append(QStringLiteral("原因：") + row.cause);
    if (row.run > 0) lines.append(run_text(row_number));
    return lines.join(QLatin1Char('\n'));
}

QVariant DownloadList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromUtf8(kHeaders.at(static_cast<size_t>(section)));
}

bool DownloadList::is_finished(int row) const {
    return row >= 0 && row < rows_.size() && is_final(rows_.at(row).state);
}

bool DownloadList::remove_finished(int row) {
    if (!is_finished(row)) return false;
    take_row(row);
    keep();
    return true;
}

void DownloadList::take_row(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    // The run's lessons keep their rows, the one in front too.
    const int place = run_rows_.indexOf(row);
    if (place >= 0) {
        ++removed_.finished;
        if (rows_.at(row).state == State::Saved) {
            ++removed_.saved;
            removed_.saved_bytes += rows_.at(row).bytes;
        }
        run_rows_.removeAt(place);
        if (place < begun_) --begun_;
    }
    rows_.removeAt(row);
    for (int& run_row : run_rows_) {
        if (run_row > row) --run_row;
    }
    endRemoveRows();
}

int DownloadList::remove_all_finished() {
    int removed = 0;
    for (int row = rows_.size() - 1; row >= 0; --row) {
        if (!is_finished(row)) continue;
        take_row(row);
        ++removed;
    }
    if (removed > 0) keep();
    return removed;
}

bool DownloadList::may_skip(int row) const {
    return running() && run_rows_.contains(row) && !is_final(rows_.at(row).state);
}

bool DownloadList::skip(int row) {
    if (!may_skip(row)) return false;
    // A lesson the run lists twice has a row begun and one not: the row says which to skip.
    const bool not_begun = run_rows_.indexOf(row) >= begun_;
    return batch_->skip(rows_.at(row).lesson, not_begun);
}

QList<BatchLesson> DownloadList::lessons_to_retry() const {
    QList<BatchLesson> lessons;
    for (const Row& row : rows_) {
        if (row.state == State::Failed || row.state == State::NotTried) lessons.append(row.lesson);
    }
    return lessons;
}

double DownloadList::run_done() const {
    const int lessons = run_rows_.size() + removed_.finished;
    if (lessons == 0) return 0;
    double done = removed_.finished;
    for (int run_row : run_rows_) {
        const Row& row = rows_.at(run_row);
        if (is_final(row.state) || row.state == State::MakingVideo) {
            done += 1;
        } else if (row.segments > 0) {
            done += double(row.segments_arrived) / row.segments;
        }
    }
    return done / lessons;
}

qint64 DownloadList::run_bytes() const {
    qint64 bytes = removed_.saved_bytes;
    for (int run_row : run_rows_) {
        const Row& row = rows_.at(run_row);
        // A lesson skipped keeps its row's size, but it is neither saved nor running.
        if (row.state == State::Saved || !is_final(row.state)) bytes += row.bytes;
    }
    return bytes;
}

qint64 DownloadList::received(const QString& content_id, const QString& lesson_name) const {
    const int found = running_row(content_id, lesson_name);
    return found < 0 ? 0 : rows_.at(found).bytes;
}

std::optional<qint64> DownloadList::run_size_estimate() const {
    qint64 known = removed_.saved_bytes;
    int sized = removed_.saved;  // lessons whose whole size is known or can be told
    int to_come = 0;
    for (int run_row : run_rows_) {
        const Row& row = rows_.at(run_row);
        if (row.state == State::Saved || row.state == State::MakingVideo) {
            known += row.bytes;
            ++sized;
        } else if (row.segments > 0 && row.segments_arrived > 0 && !is_final(row.state)) {
            known += row.bytes * row.segments / row.segments_arrived;
            ++sized;
        } else if (!is_final(row.state)) {
            ++to_come;
        }
    }
    if (sized == 0) return std::nullopt;
    return known + known / sized * to_come;
}

void DownloadList::on_planned(const QList<BatchLesson>& lessons) {
    add_run_rows(lessons);
    keep();
}

void DownloadList::on_begun() { ++begun_; }

void DownloadList::on_downloading(const QString& content_id, const QString& lesson_name) {
    const int found = running_row(content_id, lesson_name);
    if (found < 0) return;
    Row& row = rows_[found];
    row.downloading = true;
    // The lesson fetched ahead may be retrying, or waiting for its server, already.
    if (row.state == State::Waiting) row.state = State::Downloading;
    changed(found);
}

void DownloadList::on_lesson_started(const QString& content_id, const QString& lesson_name,
                                     int segments) {
    const int found = running() ? running_row(content_id, lesson_name) : -1;
    if (found < 0) return;
    Row& row = rows_[found];
    row.segments = segments;
    // Each lesson's speed is its own, from its start in front.
    row.rate = LessonRate();
    row.clock.start();
    row.rate.add(0, row.bytes);
    if (row.downloading) show_rate(row);
    changed(found);
}

void DownloadList::on_progress(const QString& content_id, const QString& lesson_name,
                               int segments_arrived, int segments, qint64 bytes) {
    const int found = running() ? running_row(content_id, lesson_name) : -1;
    if (found < 0) return;
    Row& row = rows_[found];
    if (row.clock.isValid()) row.rate.add(row.clock.elapsed(), bytes);
    const bool retrying = row.state == State::Retrying && !retry_over(row, bytes);
    row.segments_arrived = segments_arrived;
    row.segments = segments;
    row.bytes = bytes;
    if (!row.downloading) {
        // Fetched ahead: its share shows, and its state waits for its turn.
        if (row.state == State::Retrying && !retrying) row.state = State::Waiting;
    } else if (segments_arrived >= segments) {
        row.state = State::MakingVideo;
        row.speed.clear();
        row.time_left.clear();
    } else {
        if (row.state != State::NetworkLost && !retrying) row.state = State::Downloading;
        show_rate(row);
    }
    changed(found);
}

void DownloadList::show_rate(Row& row) {
    row.speed = speed_text(row.rate.bytes_per_second());
    row.time_left = clock_left_text(row.rate.seconds_left(row.segments_arrived, row.segments));
}

void DownloadList::on_network(const QString& content_id, const QString& lesson_name, bool lost) {
    const int found = running() ? running_row(content_id, lesson_name) : -1;
    if (found < 0 || rows_.at(found).state == State::MakingVideo) return;
    Row& row = rows_[found];
    if (lost) {
        row.state = State::NetworkLost;
    } else {
        row.state = row.downloading ? State::Downloading : State::Waiting;
    }
    changed(found);
}

void DownloadList::on_retrying(const QString& content_id, const QString& lesson_name,
                               const RetryWait& wait) {
    const int found = running_row(content_id, lesson_name);
    if (found < 0 || rows_.at(found).state == State::MakingVideo) return;
    Row& row = rows_[found];
    row.state = State::Retrying;
    row.retry = wait;
    row.retry_until.setRemainingTime(wait.wait_ms, Qt::PreciseTimer);
    row.bytes_after_wait = -1;
    changed(found);
    if (wait.server_asked && !countdown_.isActive()) countdown_.start();
}

bool DownloadList::retry_over(Row& row, qint64 bytes) {
    if (!row.retry_until.hasExpired()) return false;
    // What came before the wait ended: the lesson's last count, or more as the wait began.
    if (row.bytes_after_wait < 0) row.bytes_after_wait = std::max(row.bytes, row.retry.received);
    return bytes > row.bytes_after_wait;
}

void DownloadList::count_down() {
    bool counting = false;
    for (int row : qAsConst(run_rows_)) {
        const Row& shown = rows_.at(row);
        if (shown.state != State::Retrying || !shown.retry.server_asked) continue;
        // Once more as the wait ends, for the retry that follows it.
        changed(row);
        counting = counting || !shown.retry_until.hasExpired();
    }
    if (!counting) countdown_.stop();
}

int DownloadList::running_row(const QString& content_id, const QString& lesson_name) const {
    for (int row : run_rows_) {
        const Row& known = rows_.at(row);
        if (known.lesson.content_id == content_id && known.lesson.lesson_name == lesson_name &&
            !is_final(known.state)) {
            return row;
        }
    }
    return -1;
}

void DownloadList::on_ended(const QString& content_id, const QString& lesson_name,
                            const LessonEnd& end) {
    const int found = running_row(content_id, lesson_name);
    if (found < 0) return;
    Row& row = rows_[found];
    row.speed.clear();
    row.time_left.clear();
    row.phrase = end.phrase;
    row.cause = end.cause;
    switch (end.kind) {
        case LessonEnd::Kind::Saved:
            row.state = State::Saved;
            row.video_file = end.video_file;
            if (QFileInfo(end.video_file).size() > 0) row.bytes = QFileInfo(end.video_file).size();
            break;
        case LessonEnd::Kind::Skipped:
            row.state = State::Skipped;
            break;
        case LessonEnd::Kind::Failed:
            row.state = State::Failed;
            row.bytes = 0;
            break;
    }
    changed(found);
    keep();
}

void DownloadList::on_taken_out(const BatchLesson& lesson) {
    for (int place = begun_; place < run_rows_.size(); ++place) {
        const int skipped = run_rows_.at(place);
        Row& row = rows_[skipped];
        if (row.lesson.content_id != lesson.content_id ||
            row.lesson.lesson_name != lesson.lesson_name) {
            continue;
        }
        row.state = State::Skipped;
        // The run rows stay in begun order, the one in front last of those begun.
        run_rows_.move(place, qMax(begun_ - 1, 0));
        ++begun_;
        changed(skipped);
        keep();
        return;
    }
}

void DownloadList::on_finished() {
    // One change for all the rows, as a long run leaves many untried.
    int first = rows_.size();
    int last = -1;
    for (int i : qAsConst(run_rows_)) {
        Row& row = rows_[i];
        if (is_final(row.state)) continue;
        row.state = State::NotTried;
        row.speed.clear();
        row.time_left.clear();
        row.bytes = 0;
        row.segments_arrived = 0;
        first = std::min(first, i);
        last = std::max(last, i);
    }
    if (last >= 0) emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    keep();
    // The run's last rows are in the file before anyone hears that it has ended.
    if (list_writer_) list_writer_->wait();
    emit run_ended();
}

void DownloadList::changed(int row) {
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
