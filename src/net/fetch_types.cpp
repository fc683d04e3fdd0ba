#include "net/fetch_types.h"

namespace net {

bool operator==(const ByteRange& a, const ByteRange& b) {
    return a.offset == b.offset && a.length == b.length;
}

bool is_passing_status(long http_status) {
    return http_status == 408 || http_status == 429 || http_status >= 500;
}

bool is_passing_failure(const FetchResult& result) {
    switch (result.failure) {
        case FetchFailure::Unreachable:
        case FetchFailure::TimedOut:
        case FetchFailure::Broken:
        case FetchFailure::ShortRange:
        case FetchFailure::NotMedia:
            return true;
        case FetchFailure::HttpStatus:
            return is_passing_status(result.http_status);
        case FetchFailure::None:
        case FetchFailure::Refused:
        case FetchFailure::Insecure:
        case FetchFailure::Protocol:
        case FetchFailure::TooLarge:
        case FetchFailure::WrongRange:
        case FetchFailure::Undecodable:
        case FetchFailure::WriteFailed:
        case FetchFailure::DiskFull:
        case FetchFailure::Cancelled:
        case FetchFailure::ProxyRefused:
        case FetchFailure::ProxyNeedsPassword:
            return false;
    }
    return false;
}

}  // namespace net
