#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

#include "files/safe_names.h"
#include "lesson/lesson_video.h"
#include "media/file_join.h"
#include "media/mp4_remux.h"
#include "media/segment_source.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/media_download.h"
#include "support/media_lesson.h"
#include "support/media_tools.h"
#include "support/stdout_capture.h"
#include "support/watch.h"

// A lesson's video is an MP4 of the segments' media, copied without re-encoding: its index
// before its media, the frames and samples of the segments, and the playlist's length. What
// cannot become an MP4 is joined as fetched.

Q_DECLARE_METATYPE(MediaForm)

namespace {

// The files the lesson fetches for its media: its segments and init sections.
int media_file_count(const MediaLesson& lesson) {
    return lesson.playlist.count(QStringLiteral("#EXTINF")) +
           lesson.playlist.count(QStringLiteral("#EXT-X-MAP"));
}

// The download, and a folder where its fixtures are made.
struct Setup : MediaDownload {
    QTemporaryDir work;
};

// Stops the engine from the thread that writes the video, at the moment put_in_place reports
// (before its last look at the stop, or right after the rename), as a stop that the window's
// thread handles just then; the writing goes on once the stop has been handled.
class StopAtRename {
public:
    StopAtRename(DownloadEngine& engine, bool renamed) {
        set_put_in_place_observer([this, &engine, renamed](bool now_renamed) {
            if (now_renamed != renamed || stopped_.exchange(true)) return;
            QMetaObject::invokeMethod(
                &engine, [&engine] { engine.abort(); }, Qt::BlockingQueuedConnection);
        });
    }
    ~StopAtRename() { set_put_in_place_observer({}); }
    bool stopped() const { return stopped_; }

private:
    std::atomic<bool> stopped_{false};
};

// Starts the demo portal program with args (its port last) and returns its address, empty when
// it did not start.
QString start_demo_portal(QProcess& portal, QStringList args) {
    portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal.start(QStringLiteral(DEMO_PORTAL_PROGRAM), args << QStringLiteral("0"));
    while (!portal.canReadLine() && portal.waitForReadyRead(10000)) {
    }
    const QString started = QString::fromUtf8(portal.readLine()).trimmed();
    const QString prefix = QStringLiteral("Demo portal on ");
    return started.startsWith(prefix) ? started.mid(prefix.size()) : QString();
}

// The last segment the lesson's playlist names.
QString last_segment_of(const MediaLesson& lesson) {
    const QStringList lines = lesson.playlist.split('\n', Qt::SkipEmptyParts);
    return *std::find_if(lines.rbegin(), lines.rend(),
                         [](const QString& line) { return !line.startsWith('#'); });
}

}  // namespace

Q_DECLARE_METATYPE(VideoContainer)

class Mp4VideoTest : public QObject {
    Q_OBJECT

private slots:
    void media_is_remuxed_data();
    void media_is_remuxed();
    void the_video_is_made_as_the_segments_arrive_data();
    void the_video_is_made_as_the_segments_arrive();
    void the_video_is_joined_as_the_segments_arrive_data();
    void the_video_is_joined_as_the_segments_arrive();
    void an_index_that_outgrows_its_room_is_made_again();
    void a_stop_while_the_video_grows_leaves_nothing();
    void a_damaged_segment_is_named();
    void the_joined_setting_keeps_the_bytes();
    void what_is_no_mp4_is_joined_data();
    void what_is_no_mp4_is_joined();
    void a_video_that_cannot_be_written_fails_the_lesson();
    void a_stop_mid_remux_leaves_nothing();
    void a_stop_at_the_rename_keeps_one_video_data();
    void a_stop_at_the_rename_keeps_one_video();
    void a_demo_portal_lesson_plays();
    void the_demo_portal_fails_the_segments_it_is_told_to();
    void a_kept_segment_gone_before_its_check_is_fetched();
};

void Mp4VideoTest::media_is_remuxed_data() {
    QTest::addColumn<MediaForm>("form");
    QTest::newRow("TS, H.264 and AAC") << MediaForm::AudioVideo;
    QTest::newRow("TS, video only") << MediaForm::VideoOnly;
    QTest::newRow("TS, audio only") << MediaForm::AudioOnly;
    QTest::newRow("TS, AES-128") << MediaForm::Aes128;
    QTest::newRow("fMP4 after EXT-X-MAP") << MediaForm::Fmp4;
    QTest::newRow("TS byte ranges of one file") << MediaForm::ByteRanges;
    QTest::newRow("two sources across a discontinuity") << MediaForm::Discontinuity;
    QTest::newRow("two sources, no discontinuity tag") << MediaForm::UnmarkedJump;
    QTest::newRow("timestamps that jump back, untagged") << MediaForm::JumpBack;
    QTest::newRow("timestamps that jump wildly, untagged") << MediaForm::WildJumps;
    QTest::newRow("33-bit timestamps that wrap") << MediaForm::Wrap;
}

void Mp4VideoTest::media_is_remuxed() {
    QFETCH(MediaForm, form);
    Setup t;
    const std::optional<MediaLesson> lesson = make_media_lesson(form, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    t.serve(lesson->playlist, lesson->files);

    t.download();

    QVERIFY2(t.console.contains(QStringLiteral("合并文件完毕...")),
             qPrintable(t.console.join('\n')));
    QCOMPARE(t.diagnostics, QStringList());
    QCOMPARE(files_under(t.root.path()), (QStringList{"ydown.txt", kMediaVideo}));

    const QStringList boxes = top_level_boxes(t.video());
    QVERIFY2(!boxes.isEmpty() && boxes.first() == "ftyp", qPrintable(boxes.join(' ')));
    QVERIFY2(boxes.contains("moov") && boxes.indexOf("moov") < boxes.indexOf("mdat"),
             qPrintable(boxes.join(' ')));
    const QString join = t.work.filePath("join");
    QVERIFY(write_file(join, lesson->join));
    QCOMPARE(remux_faults(*lesson, t.video(), join), QStringList());
}

void Mp4VideoTest::the_video_is_made_as_the_segments_arrive_data() {
    QTest::addColumn<MediaForm>("form");
    QTest::newRow("TS, H.264 and AAC") << MediaForm::AudioVideo;
    QTest::newRow("fMP4 after EXT-X-MAP") << MediaForm::Fmp4;
    QTest::newRow("two sources across a discontinuity") << MediaForm::Discontinuity;
}

// The MP4 is written as the segments arrive, its index in the room kept for it: while the last
// segment is held, every file before it has been read into the MP4, and once the last is in, the
// video is whole without a second pass over the segments, which would open each of them again.
void Mp4VideoTest::the_video_is_made_as_the_segments_arrive() {
    QFETCH(MediaForm, form);
    Setup t;
    const std::optional<MediaLesson> lesson = make_media_lesson(form, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    t.serve(lesson->playlist, lesson->files);
    const QString last_segment = last_segment_of(*lesson);
    t.hold(last_segment);
    const int files = media_file_count(*lesson);
    const qint64 opened_before = SegmentSource::files_opened();
    bool read_while_held = false;
    Watch all_but_the_last_read(
        [&] { return SegmentSource::files_opened() - opened_before >= files - 1; },
        [&] {
            // Once held past the client's time-out, the segment is asked for again.
            read_while_held = t.requests_for(last_segment) == 1;
            t.sim.release_stalls();
        });

    QCOMPARE(t.download(), LessonOutcome::Saved);

    QVERIFY(read_while_held);
    const qint64 opened = SegmentSource::files_opened() - opened_before;
    QVERIFY2(
        opened < 2 * media_file_count(*lesson),
        qPrintable(
            QStringLiteral("%1 opens of %2 files").arg(opened).arg(media_file_count(*lesson))));
    QCOMPARE(t.diagnostics, QStringList());
    const QStringList boxes = top_level_boxes(t.video());
    QVERIFY2(boxes.indexOf("moov") == 1 && boxes.indexOf("moov") < boxes.indexOf("mdat"),
             qPrintable(boxes.join(' ')));
    const QString join = t.work.filePath("join");
    QVERIFY(write_file(join, lesson->join));
    QCOMPARE(remux_faults(*lesson, t.video(), join), QStringList());
}

void Mp4VideoTest::the_video_is_joined_as_the_segments_arrive_data() {
    QTest::addColumn<MediaForm>("form");
    QTest::addColumn<VideoContainer>("container");
    QTest::newRow("the joined setting") << MediaForm::AudioVideo << VideoContainer::Joined;
    // Past what the remux reads to find the streams, none found: the join goes on from there.
    QTest::newRow("megabytes that are no media") << MediaForm::NotMedia << VideoContainer::Mp4;
}

namespace {

// Eight segments of a megabyte each that look like MPEG-TS but carry no stream.
MediaLesson megabytes_of_no_media() {
    MediaLesson lesson;
    lesson.playlist = QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n");
    for (unsigned n = 1; n <= 8; ++n) {
        const QString name = QStringLiteral("s%1.ts").arg(n);
        const QByteArray bytes = QByteArray::fromStdString(portal_sim::make_ts_segment(n, 5600));
        lesson.files.insert(name, bytes);
        lesson.join += bytes;
        lesson.playlist += QStringLiteral("#EXTINF:10,\n") + name + '\n';
    }
    lesson.playlist += QStringLiteral("#EXT-X-ENDLIST\n");
    return lesson;
}

}  // namespace

// A join is written as the segments arrive too: while the last segment is held, the unfinished
// video holds every byte before it, and once the last is in, the video is whole.
void Mp4VideoTest::the_video_is_joined_as_the_segments_arrive() {
    QFETCH(MediaForm, form);
    QFETCH(VideoContainer, container);
    Setup t;
    const std::optional<MediaLesson> lesson =
        form == MediaForm::NotMedia ? megabytes_of_no_media()
                                    : make_media_lesson(form, t.work.filePath("media"));
    QVERIFY2(lesson, "could not make the fixture");
    t.serve(lesson->playlist, lesson->files);
    t.driver.settings.video_container = container;
    const QString last_segment = last_segment_of(*lesson);
    t.hold(last_segment);
    const qint64 before_the_last = lesson->join.size() - lesson->files.value(last_segment).size();
    const QString unfinished = t.video() + kUnfinishedSuffix;
    bool joined_while_held = false;
    Watch all_but_the_last_joined(
        [&] {
            return t.sim.stalls_in_progress() > 0 &&
                   QFileInfo(unfinished).size() == before_the_last;
        },
        [&] {
            joined_while_held = t.requests_for(last_segment) == 1;
            t.sim.release_stalls();
        });
    // Only so that a join that waits for the end cannot hold the test.
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, this, [&] { t.sim.release_stalls(); });
    fallback.start(30000);

    QCOMPARE(t.download(), LessonOutcome::Saved);

    QVERIFY(joined_while_held);
    QCOMPARE(read_file(t.video()), lesson->join);
}

// Stopped while its MP4 waits for the last segment, the lesson leaves neither a video nor its
// unfinished file, and keeps its cache for its next download.
void Mp4VideoTest::a_stop_while_the_video_grows_leaves_nothing() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::AudioVideo, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    t.serve(lesson->playlist, lesson->files);
    t.hold(last_segment_of(*lesson));
    const qint64 opened_before = SegmentSource::files_opened();
    Watch all_but_the_last_read(
        [&] {
            return SegmentSource::files_opened() - opened_before >= media_file_count(*lesson) - 1;
        },
        [&] { t.driver.engine().abort(); });

    QCOMPARE(t.download(), LessonOutcome::Stopped);

    QCOMPARE(files_under(t.root.path()).filter(kMediaTitle), QStringList());
    QVERIFY(!all_files_under(t.root.path()).filter(QStringLiteral("kalvora-lesson-")).isEmpty());
    QCOMPARE(t.diagnostics, QStringList());
}

// A playlist whose durations are far short of its media leaves too little room for the index:
// the video is made again from the kept segments, whole, and standard error says why.
void Mp4VideoTest::an_index_that_outgrows_its_room_is_made_again() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::AudioVideo, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    QString playlist = lesson->playlist;
    playlist.replace(QRegularExpression(QStringLiteral("#EXTINF:[0-9.]+")),
                     QStringLiteral("#EXTINF:0.001"));
    QVERIFY(playlist != lesson->playlist);
    t.serve(playlist, lesson->files);
    const qint64 opened_before = SegmentSource::files_opened();

    QCOMPARE(t.download(), LessonOutcome::Saved);

    QVERIFY(SegmentSource::files_opened() - opened_before >= 2 * media_file_count(*lesson));
    QCOMPARE(t.diagnostics.size(), 1);
    QVERIFY2(t.diagnostics.first().startsWith(kMediaTitle + ": the MP4's index outgrew the room"),
             qPrintable(t.diagnostics.first()));
    QCOMPARE(files_under(t.root.path()), (QStringList{"ydown.txt", kMediaVideo}));
    const QStringList boxes = top_level_boxes(t.video());
    QVERIFY2(boxes.contains("moov") && boxes.indexOf("moov") < boxes.indexOf("mdat"),
             qPrintable(boxes.join(' ')));
    const QString join = t.work.filePath("join");
    QVERIFY(write_file(join, lesson->join));
    QCOMPARE(remux_faults(*lesson, t.video(), join), QStringList());
}

// A segment whose bytes are no media leaves a gap in the MP4; the lesson is saved, and standard
// error names the segment.
void Mp4VideoTest::a_damaged_segment_is_named() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::DamagedMiddle, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    t.serve(lesson->playlist, lesson->files);

    t.download();

    QVERIFY2(t.console.contains(QStringLiteral("合并文件完毕...")),
             qPrintable(t.console.join('\n')));
    QCOMPARE(top_level_boxes(t.video()).first(), QStringLiteral("ftyp"));
    QCOMPARE(t.diagnostics.size(), 1);
    QVERIFY2(t.diagnostics.first().startsWith(kMediaTitle + ": segment ") &&
                 t.diagnostics.first().endsWith("holds no media the MP4 could take: the video "
                                                "has a gap in its place"),
             qPrintable(t.diagnostics.first()));
}

void Mp4VideoTest::the_joined_setting_keeps_the_bytes() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::Discontinuity, t.work.filePath("media"));
    QVERIFY(lesson);
    t.serve(lesson->playlist, lesson->files);
    t.driver.settings.video_container = VideoContainer::Joined;

    t.download();

    QCOMPARE(read_file(t.video()), lesson->join);
    QCOMPARE(t.diagnostics, QStringList());
}

void Mp4VideoTest::what_is_no_mp4_is_joined_data() {
    QTest::addColumn<MediaForm>("form");
    QTest::newRow("bytes that are no media") << MediaForm::NotMedia;
    QTest::newRow("audio that MP4 cannot hold") << MediaForm::UnfitCodec;
    // The first source is remuxed before the second turns out to hold a stream more.
    QTest::newRow("streams that change midway") << MediaForm::StreamsChange;
    // Without its video the MP4 would hold the sound alone; the join keeps both.
    QTest::newRow("fMP4 whose video track names no fragments") << MediaForm::Fmp4TrackLost;
    QTest::newRow("fMP4 whose video track is of no known kind") << MediaForm::Fmp4TrackUnknown;
    QTest::newRow("fMP4 whose init section lacks the video track") << MediaForm::Fmp4TrackRemoved;
}

void Mp4VideoTest::what_is_no_mp4_is_joined() {
    QFETCH(MediaForm, form);
    Setup t;
    const std::optional<MediaLesson> lesson = make_media_lesson(form, t.work.filePath("media"));
    QVERIFY2(lesson, "could not make the fixture");
    t.serve(lesson->playlist, lesson->files);

    t.download();

    QVERIFY2(t.console.contains(QStringLiteral("合并文件完毕...")),
             qPrintable(t.console.join('\n')));
    QCOMPARE(read_file(t.video()), lesson->join);
    QCOMPARE(files_under(t.root.path()), (QStringList{"ydown.txt", kMediaVideo}));
    QCOMPARE(t.diagnostics.size(), 1);
    QVERIFY2(t.diagnostics.first().startsWith(kMediaTitle + ": not remuxed into MP4"),
             qPrintable(t.diagnostics.first()));
}

void Mp4VideoTest::a_video_that_cannot_be_written_fails_the_lesson() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::AudioVideo, t.work.filePath("media"));
    QVERIFY(lesson);
    t.serve(lesson->playlist, lesson->files);
    // A folder where the video should go: neither the MP4 nor the join can replace it.
    QVERIFY(QDir().mkpath(t.video()));

    t.download();

    QVERIFY2(!t.console.contains(QStringLiteral("合并文件完毕...")),
             qPrintable(t.console.join('\n')));
    QVERIFY(t.console.contains(kMediaId + QStringLiteral("：下载失败")));
    QCOMPARE(files_under(t.root.path()), QStringList{kMediaGrade + "/log.txt"});
    QVERIFY(QFileInfo(t.video()).isDir());
}

void Mp4VideoTest::a_stop_mid_remux_leaves_nothing() {
    QTemporaryDir work;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::AudioVideo, work.filePath("media"));
    QVERIFY(lesson);
    const QString segments = work.filePath("segments.ts");
    QVERIFY(write_file(segments, lesson->join));
    MediaFiles files;
    files.join_order = QStringList{segments};
    files.media_runs = {{segments}};
    const QString target = work.filePath("video.mp4");

    // The stop comes after some packets are written: a remux well under way.
    std::atomic<int> packets_left{20};
    const auto keep_going = [&packets_left] { return --packets_left > 0; };

    QVERIFY(!remux_to_mp4(files.media_runs, target, keep_going).isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(target + kUnfinishedSuffix));

    // A stopped remux is not a failed one: nothing is joined in its place.
    packets_left = 20;
    QVERIFY(!write_lesson_video(files, target, VideoContainer::Mp4, kMediaTitle, keep_going));
    QCOMPARE(files_under(work.filePath(".")).filter(QStringLiteral("video")), QStringList());
}

void Mp4VideoTest::a_stop_at_the_rename_keeps_one_video_data() {
    QTest::addColumn<VideoContainer>("container");
    QTest::addColumn<bool>("renamed");  // the stop comes once the new video is in place
    QTest::newRow("remux, stop before the rename") << VideoContainer::Mp4 << false;
    QTest::newRow("remux, stop after the rename") << VideoContainer::Mp4 << true;
    QTest::newRow("byte join, stop before the rename") << VideoContainer::Joined << false;
    QTest::newRow("byte join, stop after the rename") << VideoContainer::Joined << true;
}

// A lesson already saved is fetched again and stopped as its new video is renamed over the
// earlier one: before the rename the earlier video stays and the lesson is stopped; after it the
// new one stays and the lesson is saved and recorded. Never neither.
void Mp4VideoTest::a_stop_at_the_rename_keeps_one_video() {
    QFETCH(VideoContainer, container);
    QFETCH(bool, renamed);
    Setup t;
    t.driver.settings.video_container = container;
    const std::optional<MediaLesson> first =
        make_media_lesson(MediaForm::AudioVideo, t.work.filePath("first"));
    QVERIFY(first);
    t.serve(first->playlist, first->files);
    QCOMPARE(t.download(), LessonOutcome::Saved);
    const QByteArray earlier = read_file(t.video());
    QVERIFY(!earlier.isEmpty());
    // Other media the second time, so that the video in place tells which one it is.
    const std::optional<MediaLesson> second =
        make_media_lesson(MediaForm::VideoOnly, t.work.filePath("second"));
    QVERIFY(second);
    t.serve(second->playlist, second->files);

    LessonOutcome outcome = LessonOutcome::Failed;
    {
        StopAtRename stop(t.driver.engine(), renamed);
        outcome = t.download();
        QVERIFY(stop.stopped());
    }

    const QByteArray record_line = kMediaTitle.toUtf8() + kLineEnd;
    QCOMPARE(files_under(t.root.path()), (QStringList{"ydown.txt", kMediaVideo}));
    QCOMPARE(t.diagnostics, QStringList());
    if (renamed) {
        QCOMPARE(outcome, LessonOutcome::Saved);
        const QByteArray video = read_file(t.video());
        QVERIFY(video != earlier);
        if (container == VideoContainer::Joined) {
            QCOMPARE(video, second->join);
        } else {
            QVERIFY(decoded_md5(t.video(), "a").isEmpty());
            QVERIFY(!decoded_md5(t.video(), "v").isEmpty());
        }
        QCOMPARE(read_file(t.root.filePath("ydown.txt")), record_line + record_line);
        QCOMPARE(t.console.mid(t.console.indexOf(QStringLiteral("合并文件完毕..."))),
                 (QStringList{"合并文件完毕...", "开始写入下载记录：", kMediaTitle,
                              "开始删除缓存TS文件...", "删除完成..."}));
    } else {
        QCOMPARE(outcome, LessonOutcome::Stopped);
        QCOMPARE(read_file(t.video()), earlier);
        QCOMPARE(read_file(t.root.filePath("ydown.txt")), record_line);
        QCOMPARE(t.console.mid(t.console.indexOf(QStringLiteral("分段下载完成"))),
                 (QStringList{"分段下载完成", "开始合并文件", ""}));
    }
}

// The demo portal's lessons are its built-in clips: one of them downloads into an MP4 whose
// picture and sound decode.
void Mp4VideoTest::a_demo_portal_lesson_plays() {
    QProcess portal;
    const QString base = start_demo_portal(portal, {});
    QVERIFY(!base.isEmpty());

    QTemporaryDir root;
    LessonDriver driver;
    driver.settings.portal_base = base;
    driver.download_path = root.path();
    const QString grade = QStringLiteral("一年级");
    const QString title = QStringLiteral("2020-03-02-一年级-语文-识字1 天地人-教师乙-2020030001");
    const QString video = root.filePath(grade + "/" + title + ".mp4");
    LessonOutcome outcome = LessonOutcome::Failed;
    QStringList diagnostics;
    {
        StdoutCapture output;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        outcome = driver.get_m3u8(QStringLiteral("2020030001"), title, grade);
        diagnostics = errors.lines();
    }

    QCOMPARE(outcome, LessonOutcome::Saved);
    QCOMPARE(diagnostics, QStringList());
    const std::optional<ProbedFormat> format = probe_format(video);
    QVERIFY(format);
    QVERIFY2(format->name.split(',').contains("mp4"), qPrintable(format->name));
    QVERIFY(!decoded_md5(video, "v").isEmpty());
    QVERIFY(!decoded_md5(video, "a").isEmpty());

    portal.terminate();
    QVERIFY(portal.waitForFinished(10000));
    QCOMPARE(portal.exitCode(), 0);
}

// Asked on its command line, the demo portal fails one lesson's segment for good and keeps
// another's busy for its first requests, so that a failed and a retried lesson can be shown.
void Mp4VideoTest::the_demo_portal_fails_the_segments_it_is_told_to() {
    QProcess portal;
    const QString base = start_demo_portal(
        portal, {QStringLiteral("--fail-segment"), QStringLiteral("2020030002:2:404"),
                 QStringLiteral("--busy-segment"), QStringLiteral("2020030001:1:2")});
    QVERIFY(!base.isEmpty());

    QTemporaryDir root;
    LessonDriver driver;
    driver.settings.portal_base = base;
    driver.settings.backoff = {10, 50};
    driver.download_path = root.path();
    QList<RetryWait::Cause> retries;
    QObject::connect(&driver.engine(), &DownloadEngine::lesson_retrying,
                     [&retries](const QString&, const QString&, const RetryWait& wait) {
                         retries.append(wait.cause);
                     });
    QList<Failure> failures;
    QObject::connect(&driver.engine(), &DownloadEngine::lesson_finished,
                     [&failures](const QString&, const QString&, LessonOutcome,
                                 const Failure& failure) { failures.append(failure); });
    const QString grade = QStringLiteral("一年级");
    LessonOutcome busy = LessonOutcome::Failed;
    LessonOutcome failing = LessonOutcome::Saved;
    {
        StdoutCapture output;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        busy = driver.get_m3u8(
            QStringLiteral("2020030001"),
            QStringLiteral("2020-03-02-一年级-语文-识字1 天地人-教师乙-2020030001"), grade);
        failing = driver.get_m3u8(QStringLiteral("2020030002"),
                                  QStringLiteral("2020-03-02-一年级-数学-准备课-教师丙-2020030002"),
                                  grade);
    }

    QCOMPARE(busy, LessonOutcome::Saved);
    QCOMPARE(retries, (QList<RetryWait::Cause>{RetryWait::Cause::Busy, RetryWait::Cause::Busy}));
    QCOMPARE(failing, LessonOutcome::Failed);
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures[1].kind, FailureKind::ServerRefused);
    QCOMPARE(failures[1].http_status, 404L);
    QVERIFY2(failures[1].detail.contains(QStringLiteral("seg-00002.ts")),
             qPrintable(failures[1].detail));

    portal.terminate();
    QVERIFY(portal.waitForFinished(10000));
    QCOMPARE(portal.exitCode(), 0);
}

// A resumed fMP4 lesson fetches its init section anew (its kept one is gone), and meanwhile a
// kept segment goes too (the user tidying the cache, a virus scanner): the lesson fetches that
// segment, and ends.
void Mp4VideoTest::a_kept_segment_gone_before_its_check_is_fetched() {
    Setup t;
    const std::optional<MediaLesson> lesson =
        make_media_lesson(MediaForm::Fmp4, t.work.filePath("media"));
    QVERIFY2(lesson, "ffmpeg could not make the fixture");
    t.serve(lesson->playlist, lesson->files);
    QStringList segments;
    for (const QString& line : lesson->playlist.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith('#')) segments.append(line);
    }
    const QRegularExpression map(QStringLiteral("#EXT-X-MAP:URI=\"([^\"]+)\""));
    const QString init = map.match(lesson->playlist).captured(1);
    QVERIFY(!init.isEmpty());
    QVERIFY(segments.size() >= 3);
    fix_connections(t.driver.settings, 1);
    // The first download stops as it asks for the last segment: the others are kept.
    t.hold(segments.last());
    {
        Watch stopper([&] { return t.requests_for(segments.last()) > 0; },
                      [&] { t.driver.engine().abort(); });
        QCOMPARE(t.download(), LessonOutcome::Stopped);
    }
    t.sim.release_stalls();
    const QStringList cached =
        all_files_under(t.root.path()).filter(QStringLiteral("cache/kalvora-lesson-"));
    const QStringList inits = cached.filter(QStringLiteral("-init-"));
    QCOMPARE(inits.size(), 1);
    QVERIFY(QFile::remove(t.root.filePath(inits.first())));
    QString kept_segment;
    for (const QString& file : cached) {
        if (!file.contains(QStringLiteral("-init-")) && !file.endsWith(QStringLiteral(".txt")))
            kept_segment = t.root.filePath(file);
    }
    QVERIFY(!kept_segment.isEmpty());

    // The init section is held until the kept segment has gone.
    t.hold(init);
    const int inits_asked = t.requests_for(init);
    Watch remover([&] { return t.requests_for(init) > inits_asked; },
                  [&] {
                      QFile::remove(kept_segment);
                      t.sim.release_stalls();
                  });
    // Ends a download that would never end, so that the test reports rather than hangs.
    QTimer::singleShot(20000, &t.driver.engine(), [&] { t.driver.engine().abort(); });
    QCOMPARE(t.download(), LessonOutcome::Saved);
    QVERIFY(QFileInfo::exists(t.video()));
}

QTEST_MAIN(Mp4VideoTest)
#include "tst_mp4_video.moc"
