#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace portal_sim {

// How the simulator misbehaves on one target.
struct Fault {
    // What a client sees is given for libcurl.
    enum class Kind {
        None,
        Stall,         // wait delay_ms (or until release_stalls) before sending anything
                       // (provokes a client time-out), then the normal answer
        StallMidBody,  // send the headers (full Content-Length) and half the body, then wait
                       // delay_ms (or until release_stalls), then the rest
        Drop,          // close the connection before any byte: CURLE_GOT_NOTHING
        ResetMidBody,  // send the headers (full Content-Length) and half the body, then close:
                       // CURLE_PARTIAL_FILE
        Status,        // answer with status and the normal body
        Redirect,      // answer 302 with Location: location
        IgnoreRange,   // answer a Range request with 200 and the whole body
        ShiftedRange,  // answer a Range request with 206 for the range one byte later (one byte
                       // earlier when it reaches the end; the whole content cannot move),
                       // Content-Range saying so
        Trickle,       // send the headers (full Content-Length), then one byte of the body
                       // every delay_ms
        Endless,       // send a chunked body that never ends, as fast as the client takes it
        Gzip,          // send the body gzip-compressed with Content-Encoding: gzip, whatever
                       // the request accepts
        Substitute,    // answer 200 with body and content_type instead of the content
        CutUnsized,    // send the headers without Content-Length and the first half of the
                       // body (cut inside a 188-byte packet), then close: a body that ends
                       // early with nothing to tell it by
    };
    Kind kind = Kind::None;
    int delay_ms = 0;
    int status = 500;
    std::string location;
    std::string retry_after;   // Status: sent as Retry-After unless empty
    std::string body;          // Substitute
    std::string content_type;  // Substitute
    // Misbehave only on the first `times` requests of the target after set_fault; -1 means
    // always.
    int times = -1;

    // Answers with status (a Status fault), sending Retry-After unless it is empty, on the first
    // `times` requests (-1: always).
    static Fault answering(int status, std::string retry_after = {}, int times = -1);
};

// Windows of time in which the server refuses what arrives, as a busy one does at times: from
// set_shaping on, a window of length_ms begins after first_ms and then every every_ms.
struct RefusalWindows {
    int status = 0;           // the answer in a window (429, 503); 0: no windows
    std::string retry_after;  // sent as Retry-After unless empty
    int first_ms = 0;
    int length_ms = 0;
    int every_ms = 0;    // 0: the first window alone
    std::string prefix;  // only targets that begin with it are refused; empty: every target
};

// Network conditions of the whole simulator, as a distant or throttling server would impose.
struct Shaping {
    int delay_ms = 0;                  // before every response: one simulated round trip
    std::size_t bytes_per_second = 0;  // cap on each response body; 0: unlimited
    // Cap on all response bodies together, as a link that the connections share; 0: unlimited.
    std::size_t link_bytes_per_second = 0;
    // A request that arrives while this many responses are being sent is answered 429 with
    // Retry-After: 1, as a server that allows a client so many connections; 0: no limit.
    int max_in_flight = 0;
    // While more responses than this are being sent, the link carries half of
    // link_bytes_per_second, as a server that thrashes under a crowd; 0: never.
    int crowded_above = 0;
    RefusalWindows refusals;
};

// The server's certificate and private key, as PEM files.
struct TlsFiles {
    std::string certificate;
    std::string key;
};

struct LoggedRequest {
    std::string method;
    std::string target;  // raw request target as received: path and query, escapes unchanged
    std::multimap<std::string, std::string> headers;
    std::chrono::steady_clock::time_point arrived;

    std::string header(const std::string& name) const;  // first value, case-insensitive name
};

// A real HTTP server on 127.0.0.1 that answers the portal's addresses and any number of
// playlists and segments, from content the caller sets up. Thread-safe. Every request is
// logged on arrival, before any fault acts. The destructor returns promptly, ending stalls
// and closing kept-alive connections.
//
// Content answers a Range of one range (bytes=a-b, a- or -n) with 206 and Content-Range, one
// that starts past the end with 416, and one of several ranges with 200 and the whole body. A
// Range header that does not parse is answered 416 by cpp-httplib itself, unlogged.
class PortalSim {
public:
    explicit PortalSim(int port = 0);  // 0: the system picks a free port
    // Speaks https with the given certificate (PEM files), on a port the system picks.
    explicit PortalSim(const TlsFiles& tls);
    ~PortalSim();
    PortalSim(const PortalSim&) = delete;
    PortalSim& operator=(const PortalSim&) = delete;

    int port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>", or https

    // Portal addresses, composed as the portal expects them.
    static std::string grade_page_target(const std::string& grade_path);
    static std::string day_listing_target(const std::string& day_key);
    static std::string play_answer_target(const std::string& content_id);

    // Serve body (status 200) at an exact raw target.
    void serve(const std::string& target, std::string body,
               std::string content_type = "application/octet-stream");
    // The same, one body at many targets without a copy for each.
    void serve_shared(const std::string& target, std::shared_ptr<const std::string> body,
                      std::string content_type = "application/octet-stream");
    // Serve size bytes of generated MPEG-TS (make_ts_segment) without storing them, for large
    // lessons in benchmarks.
    void serve_generated(const std::string& target, std::size_t size, unsigned seed);
    void serve_grade_page(const std::string& grade_path, std::string html);
    void serve_day_listing(const std::string& day_key, std::string json);
    void serve_play_answer(const std::string& content_id, std::string json);
    void remove(const std::string& target);

    void set_fault(const std::string& target, Fault fault);
    void clear_fault(const std::string& target);
    // Ends the stalls of every request that has arrived, begun or not yet begun: their answers go
    // on as after their delays. A test holds a lesson mid-way so, however fast the machine, and
    // lets it go when it has looked; a request that arrives later stalls as its fault says.
    void release_stalls();
    // The stalls begun and not yet ended: a release ends only those, so a test lets a hold go
    // once it holds.
    int stalls_in_progress() const;

    // Applies to requests that arrive afterwards. Each connection carries one response at a
    // time, so the body cap is a cap per connection.
    void set_shaping(Shaping shaping);

    // The most responses that were being sent at once since the simulator started or its log
    // was cleared; the 429 answers of max_in_flight are not counted.
    int most_in_flight() const;
    // The requests answered by a refusal window since the simulator started or its log was
    // cleared.
    int refused() const;

    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests_for(const std::string& target) const;
    void clear_log();

private:
    PortalSim(int port, const TlsFiles& tls);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A valid MPEG-TS byte string: `packets` packets of 188 bytes, each starting with 0x47,
// with a payload derived from seed so that different segments differ.
std::string make_ts_segment(unsigned seed, int packets);

// gzip's form of data (RFC 1952).
std::string gzip(const std::string& data);

// Unknown targets answer 404 with an empty body.

}  // namespace portal_sim
