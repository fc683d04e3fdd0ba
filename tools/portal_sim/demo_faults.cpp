#include "portal_sim/demo_faults.h"

#include <cstdlib>

namespace {

bool parse_number(const std::string& text, long low, long high, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// "ID:N:X" into its three fields; the id is digits, N a segment from 1.
bool split_triple(const std::string& value, SegmentFault& out, std::string& third) {
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) return false;
    out.content_id = value.substr(0, first);
    if (out.content_id.empty() ||
        out.content_id.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    third = value.substr(second + 1);
    return parse_number(value.substr(first + 1, second - first - 1), 1, 100000, out.segment);
}

}  // namespace

bool parse_fail_segment(const std::string& value, SegmentFault& out) {
    std::string status;
    if (!split_triple(value, out, status)) return false;
    out.fault.kind = portal_sim::Fault::Kind::Status;
    out.fault.times = -1;
    return parse_number(status, 400, 599, out.fault.status);
}

bool parse_busy_segment(const std::string& value, SegmentFault& out) {
    std::string count;
    if (!split_triple(value, out, count)) return false;
    out.fault.kind = portal_sim::Fault::Kind::Status;
    out.fault.status = 503;
    return parse_number(count, 1, 1000, out.fault.times);
}
