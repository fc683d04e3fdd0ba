#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/console.h"
#include "app/mywindow.h"
#include "download/hls_playlist.h"
#include "download/lesson_steps.h"
#include "download/safe_names.h"
#include "schedule/grade_paths.h"

namespace {

constexpr int kPlayAnswerTries = 3;

// Two segment names that differ only in case would share one file where names ignore case.
QString name_key(const QString& name) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return name.toCaseFolded();
#else
    return name;
#endif
}

}  // namespace

void MyWindow::get_m3u8(const QString& contentId, const QString& title, const QString& grade) {
    QString playlist_address;
    for (int failed_tries = 0;;) {
        const net::TextResult answer = get_portal(play_answer_address(portal_base, contentId));
        if (answer.status != net::FetchStatus::Ok) {
            console_line(QStringLiteral("获取播放信息失败：") + title);
            return;
        }
        const std::optional<QString> url = play_url_from_answer(answer.body);
        if (!url) {
            console_line(QStringLiteral("播放信息无效：") + title);
            return;
        }
        if (url->contains(QLatin1String(".mp4.m3u8"))) {
            playlist_address = *url;
            break;
        }
        if (++failed_tries == kPlayAnswerTries) {
            console_line(QStringLiteral("抱歉无法下载。"));
            return;
        }
    }

    if (!is_web_address(playlist_address)) {
        console_line(QStringLiteral("播放列表地址无效：") + title);
        return;
    }
    http_.set_timeout_ms(fetch_timeout_ms);
    const net::TextResult listing = http_.get_text(playlist_address);
    if (listing.status != net::FetchStatus::Ok || listing.http_status >= 400) {
        console_line(QStringLiteral("获取播放列表失败：") + title);
        return;
    }
    // The whole body: fromUtf8(QByteArray) would stop at a NUL and drop what follows.
    const std::optional<MediaPlaylist> playlist = parse_media_playlist(
        QString::fromUtf8(listing.body.constData(), listing.body.size()), playlist_address);
    if (!playlist) {
        console_line(QStringLiteral("播放列表无效：") + title);
        return;
    }

    // The folders as they are now: the user may choose another folder while segments arrive.
    const QString record_file = download_folder() + QStringLiteral("/ydown.txt");
    const QString cache_folder = create_dir(QStringLiteral("cache"));
    const QString grade_folder = create_dir(grade_folder_name(grade));
    for (const QString& folder : {cache_folder, grade_folder}) {
        if (!QFileInfo(folder).isDir()) {
            console_line(QStringLiteral("无法创建文件夹：") + folder);
            return;
        }
    }

    console_line(QStringLiteral("开始下载:\n") + title);

    // Only this lesson's own segment files are ever joined or deleted.
    QStringList segment_files;
    QSet<QString> names;
    const auto fail = [&] {
        console_line(QStringLiteral("下载失败\n开始删除已下载ts文件..."));
        create_write_txt(grade_folder + QStringLiteral("/log.txt"),
                         contentId + QStringLiteral("：下载失败"));
        remove_files(segment_files);
        console_line(QStringLiteral("删除完成..."));
    };

    int k = 0;
    for (const MediaSegment& segment : playlist->segments) {
        console_line(QStringLiteral("正在下载第%1个分段").arg(++k));
        const QString name = segment_file_name(segment.uri);
        if (name.isEmpty() || names.contains(name_key(name)) || !is_web_address(segment.address)) {
            fail();
            return;
        }
        names.insert(name_key(name));
        segment_files.append(cache_folder + QLatin1Char('/') + name);
        const int tries = check_down(segment.address, segment_files.last());
        QCoreApplication::processEvents();
        if (tries > 5) {
            fail();
            return;
        }
    }

    console_line(QStringLiteral("分段下载完成\n开始合并文件\n"));
    const QString video = grade_folder + QLatin1Char('/') + video_file_name(title);
    if (!join_files(segment_files, video, [] { QCoreApplication::processEvents(); })) {
        fail();
        return;
    }
    console_line(QStringLiteral("合并文件完毕..."));
    create_write_txt(record_file, title);
    console_line(QStringLiteral("开始删除缓存TS文件..."));
    remove_files(segment_files);
    console_line(QStringLiteral("删除完成..."));
}

// The try count; above 5 the segment failed: 6 when every attempt timed out, kSegmentFetchFailed
// when it failed otherwise. No file is left behind then.
int MyWindow::check_down(const QString& url, const QString& filename) {
    http_.set_timeout_ms(fetch_timeout_ms);
    return fetch_with_retries(http_, url, filename);
}

QString MyWindow::create_dir(const QString& path) {
    // An empty name is the download folder itself.
    const QString folder =
        path.isEmpty() ? download_folder() : download_folder() + QLatin1Char('/') + path;
    QDir().mkpath(folder);
    return folder;
}

void MyWindow::create_write_txt(const QString& path_file_name, const QString& subject) {
    console_line(QStringLiteral("开始写入下载记录：\n") + subject);
    if (!append_text_line(path_file_name, subject)) {
        console_line(QStringLiteral("写入失败：") + path_file_name);
    }
}
