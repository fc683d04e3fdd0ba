#include "fetch/fetch_failure.h"

namespace {

FailureKind kind_of(const net::FetchResult& result) {
    switch (result.failure) {
        case net::FetchFailure::None:
            return FailureKind::None;
        case net::FetchFailure::Unreachable:
            return FailureKind::Unreachable;
        case net::FetchFailure::TimedOut:
            return FailureKind::TimedOut;
        case net::FetchFailure::Broken:
        case net::FetchFailure::ShortRange:
            return FailureKind::ConnectionBroken;
        case net::FetchFailure::Insecure:
            return FailureKind::InsecureConnection;
        case net::FetchFailure::Protocol:
        case net::FetchFailure::WrongRange:
            return FailureKind::ProtocolError;
        case net::FetchFailure::HttpStatus:
            return result.http_status >= 500 ? FailureKind::ServerError
                                             : FailureKind::ServerRefused;
        case net::FetchFailure::TooLarge:
            return FailureKind::TooLarge;
        case net::FetchFailure::Undecodable:
        case net::FetchFailure::NotMedia:
            return FailureKind::NotVideo;
        case net::FetchFailure::WriteFailed:
            return FailureKind::FolderUnwritable;
        case net::FetchFailure::DiskFull:
            return FailureKind::DiskFull;
        case net::FetchFailure::ProxyRefused:
            return FailureKind::ProxyRefused;
        case net::FetchFailure::ProxyNeedsPassword:
            return FailureKind::ProxyNeedsPassword;
        case net::FetchFailure::Refused:
        case net::FetchFailure::Cancelled:
            return FailureKind::Other;
    }
    return FailureKind::Other;
}

}  // namespace

Failure failure_of(const net::FetchResult& result) {
    return {kind_of(result), result.http_status, result.error};
}
