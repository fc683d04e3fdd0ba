// The download list kept across starts: its rows written whole to the folder's list file, read
// back leniently, and the lessons its unfinished run has left shown as waiting rows.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <utility>

#include "console/console.h"
#include "files/checked_write.h"
#include "files/run_folder.h"
#include "run/download_list.h"
#include "run/run_plan.h"

namespace {

constexpr int kListVersion = 1;

// The states a row keeps as they are; any other was still to come, or under way when the
// program ended, and comes back as not tried.
constexpr std::array<std::pair<DownloadList::State, const char*>, 4> kKeptStates = {{
    {DownloadList::State::Saved, "saved"},
    {DownloadList::State::Skipped, "skipped"},
    {DownloadList::State::Failed, "failed"},
    {DownloadList::State::NotTried, "not_tried"},
}};

QString state_name(DownloadList::State state) {
    for (const auto& [kept, name] : kKeptStates) {
        if (kept == state) return QString::fromLatin1(name);
    }
    return QStringLiteral("unfinished");
}

DownloadList::State state_named(const QString& text) {
    for (const auto& [kept, name] : kKeptStates) {
        if (text == QLatin1String(name)) return kept;
    }
    return DownloadList::State::NotTried;
}

}  // namespace

QString DownloadList::run_text(int row) const {
    const int run = rows_.at(row).run;
    if (run <= 0) return QString();
    const QDateTime started = run_starts_.value(run);
    const QString text = QStringLiteral("第%1次下载").arg(run);
    if (!started.isValid()) return text;
    return text + QStringLiteral("，%1开始")
                      .arg(started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void DownloadList::show_folder(const QString& folder) {
    if (running()) return;
    beginResetModel();
    rows_.clear();
    run_rows_.clear();
    begun_ = 0;
    run_starts_.clear();
    last_run_ = 0;
    folder_ = folder;
    // What was handed on for the folder is in its file before the file is read.
    if (list_writer_) list_writer_->wait();
    const RunFolder run_folder(folder);
    read_kept(run_folder.list_file());
    if (const std::optional<RunPlan> plan = RunPlan::load(run_folder.run_plan_file())) {
        show_planned(plan->lessons);
    }
    endResetModel();
}

void DownloadList::read_kept(const QString& path) {
    QFile file(path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        diagnostic_line(
            QStringLiteral("cannot read the download list %1: %2").arg(path, file.errorString()));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject list = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        list.value("version").toInt() != kListVersion || !list.value("rows").isArray()) {
        diagnostic_line(
            QStringLiteral("the download list %1 is damaged; the list starts empty").arg(path));
        return;
    }
    last_run_ = qMax(0, list.value("last_run").toInt());
    for (const QJsonValue& value : list.value("runs").toArray()) {
        const QJsonObject run = value.toObject();
        const QDateTime started =
            QDateTime::fromString(run.value("started").toString(), Qt::ISODate);
        if (run.value("run").toInt() > 0 && started.isValid()) {
            run_starts_.insert(run.value("run").toInt(), started);
        }
    }
    const RunFolder folder(folder_);
    for (const QJsonValue& value : list.value("rows").toArray()) {
        const QJsonObject kept = value.toObject();
        BatchLesson lesson{kept.value("content_id").toString(),
                           kept.value("lesson_name").toString(),
                           kept.value("grade_text").toString(),
                           {kept.value("date").toString(), kept.value("course").toString(),
                            kept.value("topic").toString(), kept.value("teacher").toString()}};
        if (lesson.content_id.isEmpty() || lesson.lesson_name.isEmpty()) continue;
        Row row{lesson};
        row.state = state_named(kept.value("state").toString());
        if (row.state == State::Saved) {
            row.bytes = qMax<qint64>(0, kept.value("bytes").toVariant().toLongLong());
        }
        row.phrase = kept.value("phrase").toString();
        row.cause = kept.value("cause").toString();
        row.run = qBound(0, kept.value("run").toInt(), last_run_);
        // Where this program saves the lesson, never a path the file names.
        if (row.state == State::Saved) {
            row.video_file = folder.video_file(lesson.grade_text, lesson.lesson_name);
        }
        rows_.append(row);
    }
}

void DownloadList::show_planned(const QList<BatchLesson>& lessons) {
    // The latest row of each lesson that failed or was not tried, looked up once for the plan.
    QHash<QString, QList<int>> unfinished;
    for (int row = 0; row < rows_.size(); ++row) {
        const State state = rows_.at(row).state;
        if (state == State::Failed || state == State::NotTried) {
            unfinished[lesson_key(rows_.at(row).lesson)].append(row);
        }
    }
    for (const BatchLesson& lesson : lessons) {
        QList<int>& same = unfinished[lesson_key(lesson)];
        if (same.isEmpty()) {
            rows_.append(Row{lesson});
            continue;
        }
        Row& row = rows_[same.takeLast()];
        row.state = State::Waiting;
        row.phrase.clear();
        row.cause.clear();
        row.bytes = 0;
    }
}

void DownloadList::keep() const {
    if (folder_.isEmpty()) return;
    const QString path = RunFolder(folder_).list_file();
    if (!list_writer_ || list_writer_->path() != path) {
        list_writer_ = std::make_unique<LatestWriter>(path);
        QObject::connect(list_writer_.get(), &LatestWriter::failed, [path](const Failure& why) {
            diagnostic_line(
                QStringLiteral("cannot keep the download list %1: %2").arg(path, why.detail));
        });
    }
    // The rows as they are now: the file is made of them on the writer's thread.
    list_writer_->write([rows = rows_, starts = run_starts_, last_run = last_run_](
                            const QString& file, Failure* why) {
        QJsonArray kept_rows;
        QJsonArray runs;
        QList<int> listed_runs;
        for (const Row& row : rows) {
            kept_rows.append(QJsonObject{{"content_id", row.lesson.content_id},
                                         {"lesson_name", row.lesson.lesson_name},
                                         {"grade_text", row.lesson.grade_text},
                                         {"date", row.fields.date},
                                         {"course", row.fields.course},
                                         {"topic", row.fields.topic},
                                         {"teacher", row.fields.teacher},
                                         {"state", state_name(row.state)},
                                         {"bytes", row.bytes},
                                         {"phrase", row.phrase},
                                         {"cause", row.cause},
                                         {"run", row.run}});
            if (row.run > 0 && starts.contains(row.run) && !listed_runs.contains(row.run)) {
                listed_runs.append(row.run);
                runs.append(
                    QJsonObject{{"run", row.run},
                                {"started", starts.value(row.run).toUTC().toString(Qt::ISODate)}});
            }
        }
        const QJsonObject list{
            {"version", kListVersion}, {"last_run", last_run}, {"runs", runs}, {"rows", kept_rows}};
        // A list cut off by a kill or a full disk would lose every row: the old one stays until
        // the new is whole.
        return replace_whole(file, QJsonDocument(list).toJson(QJsonDocument::Compact), why);
    });
}
