#include "failure/failure.h"

Failure Failure::within(const QString& what) const {
    Failure inner = *this;
    inner.detail = what + QStringLiteral(": ") + detail;
    return inner;
}

Failure make_failure(FailureKind kind, const QString& detail) { return {kind, 0, detail}; }

bool stops_run(FailureKind kind) {
    switch (kind) {
        case FailureKind::DiskFull:
        case FailureKind::FolderUnwritable:
        case FailureKind::Unreachable:
            return true;
        case FailureKind::None:
        case FailureKind::ServerRefused:
        case FailureKind::ServerError:
        case FailureKind::TimedOut:
        case FailureKind::ConnectionBroken:
        case FailureKind::InsecureConnection:
        case FailureKind::ProtocolError:
        case FailureKind::ProxyRefused:
        case FailureKind::ProxyNeedsPassword:
        case FailureKind::NotVideo:
        case FailureKind::NoPlayAddress:
        case FailureKind::BadKey:
        case FailureKind::TooLarge:
        case FailureKind::CannotMakeVideo:
        case FailureKind::RecordUnreadable:
        case FailureKind::EngineBusy:
        case FailureKind::Other:
            return false;
    }
    return false;
}
