#include "support/media_download.h"

#include "support/stdout_capture.h"

const QString kMediaId = QStringLiteral("5eed");
const QString kMediaTitle = QStringLiteral("2020-03-02-七年级-数学-第一课-张老师-5eed");
const QString kMediaGrade = QStringLiteral("七年级");
const QString kMediaVideo = kMediaGrade + "/" + kMediaTitle + ".mp4";

namespace {

const QString kFolder = QStringLiteral("/vod/v1/");
const QString kPlaylist = kFolder + "index.mp4.m3u8";

}  // namespace

MediaDownload::MediaDownload() {
    driver.settings.portal_base = QString::fromStdString(sim.base_url());
    driver.download_path = root.path();
    driver.settings.timeout_ms = 10000;
    sim.serve_play_answer(kMediaId.toStdString(), "{\"info\":{\"playurl\":\"" + sim.base_url() +
                                                      kPlaylist.toStdString() + "\"}}");
}

void MediaDownload::serve(const QString& playlist, const QMap<QString, QByteArray>& files) {
    sim.serve(kPlaylist.toStdString(), playlist.toStdString());
    for (auto it = files.begin(); it != files.end(); ++it) {
        sim.serve((kFolder + it.key()).toStdString(), it.value().toStdString());
    }
}

void MediaDownload::hold(const QString& file) {
    portal_sim::Fault stall;
    stall.kind = portal_sim::Fault::Kind::Stall;
    stall.delay_ms = 60000;
    stall.times = 1;
    sim.set_fault((kFolder + file).toStdString(), stall);
}

int MediaDownload::requests_for(const QString& file) const {
    return static_cast<int>(sim.requests_for((kFolder + file).toStdString()).size());
}

LessonOutcome MediaDownload::download() {
    StdoutCapture output;
    LessonOutcome outcome = LessonOutcome::Failed;
    {
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        outcome = driver.get_m3u8(kMediaId, kMediaTitle, kMediaGrade);
        diagnostics = errors.lines();
    }
    console = output.lines();
    return outcome;
}
