#include <QtTest>

#include "media/media_timeline.h"

// The time line of a video's packets: sections and streams that start over go on where the
// media before them ends, all streams in step.

namespace {

constexpr int64_t kDuration = 1000;  // every packet's, in the streams' time base (1/1000 s)

// Places the packets that tokens describe: "v2000" a video packet at 2000, "a0" an audio
// packet at 0, "|" the start of a new section at 0. The result lists the placed packets as
// tokens, in the order placed.
QString placed(const QString& tokens) {
    MediaTimeline timeline({{1, 1000}, {1, 1000}});
    timeline.start_section(0);
    std::vector<Packet> ready;
    for (const QString& token : tokens.split(' ', Qt::SkipEmptyParts)) {
        if (token == "|") {
            timeline.end_section(ready);
            timeline.start_section(0);
            continue;
        }
        Packet packet(av_packet_alloc());
        packet->stream_index = token.startsWith('v') ? 0 : 1;
        packet->dts = packet->pts = token.mid(1).toLongLong();
        packet->duration = kDuration;
        timeline.place(std::move(packet), ready);
    }
    timeline.end_section(ready);
    QStringList out;
    for (const Packet& packet : ready) {
        out << QStringLiteral("%1%2").arg(packet->stream_index == 0 ? 'v' : 'a').arg(packet->dts);
    }
    return out.join(' ');
}

}  // namespace

class MediaTimelineTest : public QObject {
    Q_OBJECT

private slots:
    void places_packets_data();
    void places_packets();
};

void MediaTimelineTest::places_packets_data() {
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("placed");
    QTest::newRow("continuous media keeps its timestamps") << "v0 a0 v1000 a1000"
                                                           << "v0 a0 v1000 a1000";
    QTest::newRow("a section goes on where the one before ends")
        << "v0 a0 v1000 a1000 | v0 a0 v1000"
        << "v0 a0 v1000 a1000 v2000 a2000 v3000";
    // The audio's last second comes after the video has started over.
    QTest::newRow("streams that start over one after the other stay in step")
        << "v0 a0 v1000 a1000 v2000 a2000 v0 a3000 a0 v1000 a1000"
        << "v0 a0 v1000 a1000 v2000 a2000 a3000 v4000 a4000 v5000 a5000";
    QTest::newRow("a stream on its own starts over at once") << "v0 v1000 v0 v1000"
                                                             << "v0 v1000 v2000 v3000";
    QTest::newRow("a stream that does not start over: the others go on at the section's end")
        << "v0 a0 v1000 v2000 v0 v1000"
        << "v0 a0 v1000 v2000 v3000 v4000";
    QTest::newRow("a step back under a second goes just past the packet before")
        << "v0 v1000 v500 v2000"
        << "v0 v1000 v1001 v2000";
    QTest::newRow("a repeated timestamp goes just past the packet before")
        << "v0 a0 a1000 a1000 v1000"
        << "v0 a0 a1000 a1001 v1000";
}

void MediaTimelineTest::places_packets() {
    QFETCH(QString, taken);
    QFETCH(QString, placed);
    QCOMPARE(::placed(taken), placed);
}

QTEST_APPLESS_MAIN(MediaTimelineTest)
#include "tst_media_timeline.moc"
