#include "run/failure_phrase.h"

#include <QRegularExpression>
#include <array>

namespace {

constexpr const char* kFullDisk = "磁盘空间不足";
constexpr const char* kUnwritable = "无法写入保存地址";

struct Phrase {
    const char* pattern;  // matched against the detailed cause, case-insensitive
    const char* text;
};

// The first that matches wins, so the more particular come first.
constexpr std::array<Phrase, 14> kPhrases = {{
    {"Proxy refused", "代理服务器拒绝连接"},
    {"Proxy asks for a user and password", "代理服务器需要密码"},
    {"No space left|Disk quota|disk full", kFullDisk},
    {"Permission denied|Read-only file system|Access is denied|cannot create|Failed writing|"
     "cannot rename",
     kUnwritable},
    {"no info\\.playurl|no \\.mp4\\.m3u8 playlist address|playlist address is not", "没有播放地址"},
    {"not media|not whole MPEG-TS|no ISO BMFF|does not start as media|not a playlist|"
     "master playlist|cannot be decoded",
     "收到的不是视频"},
    {"bytes, not 16", "密钥无效"},
    {"Timeout was reached", "连接超时"},
    {"larger than", "文件过大"},
    {"cannot join", "无法生成视频"},
    {"Could not resolve|Couldn't resolve", "找不到服务器"},
    {"Could not connect|Couldn't connect|Connection refused|out of reach", "无法连接服务器"},
    {"SSL|certificate", "安全连接失败"},
    {"另一课正在下载", "另一课正在下载"},
}};

}  // namespace

QString failure_phrase(const QString& cause, bool unreachable, int outage_limit_s) {
    if (unreachable) {
        const int minutes = outage_limit_s / 60;
        return minutes > 0 ? QStringLiteral("网络中断超过%1分钟").arg(minutes)
                           : QStringLiteral("网络中断超过%1秒").arg(outage_limit_s);
    }
    static const QRegularExpression status(QStringLiteral("HTTP status (\\d{3})"));
    const QRegularExpressionMatch http = status.match(cause);
    if (http.hasMatch()) {
        const int code = http.captured(1).toInt();
        return (code >= 500 ? QStringLiteral("服务器出错（HTTP %1）")
                            : QStringLiteral("服务器拒绝（HTTP %1）"))
            .arg(code);
    }
    for (const Phrase& phrase : kPhrases) {
        const QRegularExpression pattern(QString::fromUtf8(phrase.pattern),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(cause).hasMatch()) return QString::fromUtf8(phrase.text);
    }
    if (cause.contains(QStringLiteral("ydown.txt"))) return QStringLiteral("无法读取下载记录");
    return QStringLiteral("下载出错");
}

FolderTrouble folder_trouble(const QString& cause) {
    // The same reading as the phrase's, so that what the user reads and what the run does agree.
    const QString phrase = failure_phrase(cause, false, 0);
    if (phrase == QString::fromUtf8(kFullDisk)) return FolderTrouble::Full;
    if (phrase == QString::fromUtf8(kUnwritable)) return FolderTrouble::Unwritable;
    return FolderTrouble::None;
}
