#include "failure/failure_phrase.h"

QString failure_phrase(const Failure& failure, int outage_limit_s) {
    switch (failure.kind) {
        case FailureKind::Unreachable: {
            const int minutes = outage_limit_s / 60;
            return minutes > 0 ? QStringLiteral("网络中断超过%1分钟").arg(minutes)
                               : QStringLiteral("网络中断超过%1秒").arg(outage_limit_s);
        }
        case FailureKind::ServerRefused:
            return QStringLiteral("服务器拒绝（HTTP %1）").arg(failure.http_status);
        case FailureKind::ServerError:
            return QStringLiteral("服务器出错（HTTP %1）").arg(failure.http_status);
        case FailureKind::DiskFull:
            return QStringLiteral("磁盘空间不足");
        case FailureKind::FolderUnwritable:
            return QStringLiteral("无法写入保存地址");
        case FailureKind::TimedOut:
            return QStringLiteral("连接超时");
        case FailureKind::InsecureConnection:
            return QStringLiteral("安全连接失败");
        case FailureKind::ProxyRefused:
            return QStringLiteral("代理服务器拒绝连接");
        case FailureKind::ProxyNeedsPassword:
            return QStringLiteral("代理服务器需要密码");
        case FailureKind::NotVideo:
            return QStringLiteral("收到的不是视频");
        case FailureKind::NoPlayAddress:
            return QStringLiteral("没有播放地址");
        case FailureKind::BadKey:
            return QStringLiteral("密钥无效");
        case FailureKind::TooLarge:
            return QStringLiteral("文件过大");
        case FailureKind::CannotMakeVideo:
            return QStringLiteral("无法生成视频");
        case FailureKind::RecordUnreadable:
            return QStringLiteral("无法读取下载记录");
        case FailureKind::EngineBusy:
            return QStringLiteral("另一课正在下载");
        case FailureKind::None:
        case FailureKind::ConnectionBroken:
        case FailureKind::ProtocolError:
        case FailureKind::Other:
            break;
    }
    return QStringLiteral("下载出错");
}
