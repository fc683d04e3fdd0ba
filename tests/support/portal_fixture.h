#pragma once

#include <QByteArray>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "portal_sim/portal_sim.h"

// One lesson of a day listing as the portal sends it.
struct ListedLesson {
    std::string title;
    std::string aspect;
    std::string author;
    std::string content_id;
};

// A grade page with one option per (value, date).
std::string grade_page_html(const std::vector<std::pair<std::string, std::string>>& days);

// A day listing whose name carries the five characters the program cuts before the grade text.
std::string day_listing_json(const std::string& grade_text, const std::string& date,
                             const std::vector<std::vector<ListedLesson>>& groups);

// Serves a lesson's play answer, its playlist and `segments` segments with URIs of the form
// folder/name.ts?query, each of `packets` MPEG-TS packets; returns the bytes its joined video
// must hold.
QByteArray serve_lesson(portal_sim::PortalSim& portal, const std::string& content_id, int segments,
                        int packets = 3);

// Points a lesson's playlist at one segment on 127.0.0.1:port, a port that refuses every
// connection (ClosedPort): the lesson's server is out of reach.
void serve_unreachable_segment(portal_sim::PortalSim& portal, const std::string& content_id,
                               int port);

// Half the body, then nothing for ten minutes: a fetch held in progress until the test lets it
// go (PortalSim::release_stalls) or the portal goes.
portal_sim::Fault held_mid_body();

// The raw target of a lesson's n-th segment (from 1), for faults.
std::string segment_target(const std::string& content_id, int n);

// Content ids whose play answer the portal was asked for, in order.
QStringList played(const portal_sim::PortalSim& portal);
