#include <QDir>
#include <QFile>
#include <QtTest>

#include "support/files.h"
#include "support/media_download.h"
#include "support/media_tools.h"
#include "support/prepared_media.h"

// The Windows build's remux of real media: lessons that Linux's ffmpeg made beforehand
// (tests/support/media_fixtures, in the folder KALVORA_MEDIA_LESSONS names) are downloaded from
// the simulator and become MP4s, which are left in KALVORA_MEDIA_VIDEOS for the Linux side to
// decode. scripts/test-windows sets both.

namespace {

QString folder_named(const char* variable) {
    return QDir::fromNativeSeparators(qEnvironmentVariable(variable));
}

}  // namespace

class PreparedMediaTest : public QObject {
    Q_OBJECT

private slots:
    void the_media_is_remuxed_data();
    void the_media_is_remuxed();
};

void PreparedMediaTest::the_media_is_remuxed_data() {
    QTest::addColumn<QString>("name");
    for (const PreparedLesson& prepared : prepared_lessons())
        QTest::newRow(qPrintable(prepared.name)) << prepared.name;
}

void PreparedMediaTest::the_media_is_remuxed() {
    QFETCH(QString, name);
    const QString lessons = folder_named("KALVORA_MEDIA_LESSONS");
    const QString videos = folder_named("KALVORA_MEDIA_VIDEOS");
    QVERIFY2(!lessons.isEmpty() && QDir(videos).exists(),
             "KALVORA_MEDIA_LESSONS and KALVORA_MEDIA_VIDEOS name no folders (scripts/test-windows "
             "sets them)");
    const std::optional<MediaLesson> lesson = read_prepared_lesson(lessons + "/" + name);
    QVERIFY2(lesson, qPrintable("no lesson in " + lessons + "/" + name));

    MediaDownload t;
    t.serve(lesson->playlist, lesson->files);
    const LessonOutcome outcome = t.download();

    QCOMPARE(outcome, LessonOutcome::Saved);
    // Joined as fetched, the lesson would say why on standard error.
    QCOMPARE(t.diagnostics, QStringList());
    QVERIFY2(t.console.contains(QStringLiteral("合并文件完毕...")),
             qPrintable(t.console.join('\n')));
    QCOMPARE(files_under(t.root.path()), (QStringList{"ydown.txt", kMediaVideo}));
    // An MP4 with its index first, and no fragments: fMP4 too becomes an ordinary MP4.
    const QString video = t.video();
    const QStringList boxes = top_level_boxes(video);
    QVERIFY2(!boxes.isEmpty() && boxes.first() == "ftyp", qPrintable(boxes.join(' ')));
    QVERIFY2(boxes.contains("moov") && boxes.indexOf("moov") < boxes.indexOf("mdat"),
             qPrintable(boxes.join(' ')));
    QVERIFY2(!boxes.contains("moof"), qPrintable(boxes.join(' ')));

    const QString left = videos + "/" + name + ".mp4";
    QVERIFY2(!QFile::exists(left),
             qPrintable(left + " is there already, from an earlier run (scripts/test-windows "
                               "empties the folder)"));
    QVERIFY(QFile::copy(video, left));
}

QTEST_MAIN(PreparedMediaTest)
#include "tst_prepared_media.moc"
