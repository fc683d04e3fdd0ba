#pragma once

#include <map>
#include <string>
#include <vector>

#include "portal_sim/portal_sim.h"

// Misbehaviours asked of the demo portal on its command line, to show by hand what the window
// does with a lesson that fails or a server that is busy for a while.
struct SegmentFault {
    std::string content_id;
    int segment = 0;  // from 1, in the playlist's order
    portal_sim::Fault fault;
};

// Parses "ID:N:STATUS" (--fail-segment: every request of that segment answers STATUS) or
// "ID:N:COUNT" (--busy-segment: its first COUNT requests answer 503). Returns false on a value
// that does not parse.
bool parse_fail_segment(const std::string& value, SegmentFault& out);
bool parse_busy_segment(const std::string& value, SegmentFault& out);
