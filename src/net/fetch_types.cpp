#include "net/fetch_types.h"

namespace net {

bool operator==(const ByteRange& a, const ByteRange& b) {
    return a.offset == b.offset && a.length == b.length;
}

}  // namespace net
