#include "portal_sim/portal_sim.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "portal_sim/connection_sockets.h"

namespace portal_sim {

namespace {

constexpr std::size_t kPacketSize = 188;
constexpr std::size_t kChunkSize = 64 * 1024;
// A capped body leaves in this many writes a second, so that its pace is smooth.
constexpr std::size_t kPacedWritesPerSecond = 50;
// Stalled handlers and idle keep-alive connections each hold a worker; the library's default
// of about 8 would let a few stalls starve every other request.
constexpr std::size_t kWorkerThreads = 64;

// Header names compare without regard to ASCII case.
bool same_letters(const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Packet `index` of the endless stream that seed names, so any byte range can be produced
// without keeping what came before.
void write_packet(unsigned seed, std::uint64_t index, unsigned char* out) {
    // Elementary-stream PIDs only: clear of the PAT (0) and the null packets (0x1FFF).
    const unsigned pid = 0x100 + seed % 0x1000;
    out[0] = 0x47;
    out[1] = static_cast<unsigned char>((index == 0 ? 0x40 : 0x00) | (pid >> 8));
    out[2] = static_cast<unsigned char>(pid & 0xFF);
    out[3] = static_cast<unsigned char>(0x10 | (index & 0x0F));  // payload only, counter
    std::uint64_t state =
        (static_cast<std::uint64_t>(seed) << 32) ^ (index * 0x2545F4914F6CDD1DULL);
    for (std::size_t i = 4; i < kPacketSize; i += 8) {
        const std::uint64_t v = splitmix64(state);
        std::memcpy(out + i, &v, std::min<std::size_t>(8, kPacketSize - i));
    }
}

void fill_ts(unsigned seed, std::size_t offset, char* out, std::size_t n) {
    unsigned char packet[kPacketSize];
    std::uint64_t index = offset / kPacketSize;
    std::size_t within = offset % kPacketSize;
    while (n > 0) {
        write_packet(seed, index, packet);
        const std::size_t take = std::min(n, kPacketSize - within);
        std::memcpy(out, packet + within, take);
        out += take;
        n -= take;
        within = 0;
        ++index;
    }
}

struct Content {
    std::shared_ptr<const std::string> body;  // null: generated
    std::size_t start = 0;                    // of the part answered, within body or stream
    std::size_t size = 0;
    unsigned seed = 0;
    std::string content_type;

    void fill(std::size_t offset, char* out, std::size_t n) const {
        if (body) {
            std::memcpy(out, body->data() + start + offset, n);
        } else {
            fill_ts(seed, start + offset, out, n);
        }
    }
};

// Spaces the writes of one response body so that it leaves at no more than bytes_per_second.
// Credit for at most one write is kept: a late write is made up for, a pause is not.
class Pacer {
public:
    explicit Pacer(std::size_t bytes_per_second)
        : rate_(bytes_per_second), due_(std::chrono::steady_clock::now()) {}

    std::size_t chunk_size() const {
        return std::clamp<std::size_t>(rate_ / kPacedWritesPerSecond, 1, kChunkSize);
    }

    // When the next write of n bytes may start.
    std::chrono::steady_clock::time_point next_write(std::size_t n) {
        due_ = std::max(due_, std::chrono::steady_clock::now() - duration_of(chunk_size()));
        const auto at = due_;
        due_ += duration_of(n);
        return at;
    }

private:
    std::chrono::steady_clock::duration duration_of(std::size_t n) const {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(n * 1000000000ULL / rate_));
    }

    std::size_t rate_;
    std::chrono::steady_clock::time_point due_;
};

struct FaultState {
    Fault fault;
    int hits = 0;
};

// Narrows content to the one range asked for, with status 206 and Content-Range; false when the
// range starts past the end and the answer (416) is complete. No range, several ranges, or a
// fault that ignores them leave the whole body.
bool answer_range(const httplib::Ranges& ranges, Fault::Kind kind, httplib::Response& res,
                  Content& content) {
    if (ranges.size() != 1 || kind == Fault::Kind::IgnoreRange) return true;
    // -1 for the part not given ("a-" or "-n"); the library has refused a range that ends before
    // it starts.
    const auto [from, to] = ranges.front();
    const std::size_t size = content.size;
    std::size_t first = 0;
    std::size_t last = 0;
    bool satisfiable = false;
    if (from < 0) {
        satisfiable = to > 0 && size > 0;
        first = satisfiable ? size - std::min(static_cast<std::size_t>(to), size) : 0;
        last = size - 1;
    } else {
        satisfiable = static_cast<std::size_t>(from) < size;
        first = static_cast<std::size_t>(from);
        last = to < 0 ? size - 1 : std::min(static_cast<std::size_t>(to), size - 1);
    }
    if (!satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content(std::string(), "text/plain");
        return false;
    }
    if (kind == Fault::Kind::ShiftedRange) {
        if (last + 1 < size) {
            ++first;
            ++last;
        } else if (first > 0) {
            --first;
            --last;
        }
    }
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(size));
    content.start += first;
    content.size = last - first + 1;
    return true;
}

bool is_injected_header(const httplib::Request& req, const std::string& name,
                        const std::string& value) {
    // The library adds the connection's addresses as pseudo header fields; they were not sent.
    return (name == "REMOTE_ADDR" && value == req.remote_addr) ||
           (name == "LOCAL_ADDR" && value == req.local_addr) ||
           (name == "REMOTE_PORT" && value == std::to_string(req.remote_port)) ||
           (name == "LOCAL_PORT" && value == std::to_string(req.local_port));
}

LoggedRequest log_entry(const httplib::Request& req) {
    LoggedRequest entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.arrived = std::chrono::steady_clock::now();
    for (const auto& [name, value] : req.headers) {
        if (!is_injected_header(req, name, value)) entry.headers.emplace(name, value);
    }
    return entry;
}

}  // namespace

std::string LoggedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (same_letters(key, name)) return value;
    }
    return {};
}

struct PortalSim::Impl {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
    bool finished = false;
    // Counts release_stalls() calls, which end the stalls of the requests that arrived before
    // them, begun or about to begin.
    std::uint64_t releases = 0;
    // The stalls waiting now.
    int stalling = 0;
    std::map<std::string, Content> contents;
    std::map<std::string, FaultState> faults;
    std::vector<LoggedRequest> log;
    Shaping shaping;
    // The link's pacer, shared by every response while its cap stays the same; under mutex.
    std::shared_ptr<Pacer> link_pacer;
    int in_flight = 0;
    int most_in_flight = 0;
    std::chrono::steady_clock::time_point shaped_at = std::chrono::steady_clock::now();
    int refused = 0;

    // Waits until deadline; true when the simulator is stopping instead.
    bool wait_until_or_stop(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_until(lock, deadline, [this] { return stopping; });
    }

    // Waits ms milliseconds; true when the simulator is stopping instead.
    bool wait_or_stop(int ms) {
        return wait_until_or_stop(std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(std::max(ms, 0)));
    }

    // A stall of the request that arrived when `arrived` releases had been made: waits ms
    // milliseconds, or until a release after its arrival; true when the simulator is stopping
    // instead.
    bool stall_or_stop(int ms, std::uint64_t arrived) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
        std::unique_lock<std::mutex> lock(mutex);
        ++stalling;
        cv.wait_until(lock, deadline, [&] { return stopping || releases != arrived; });
        --stalling;
        return stopping;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    // Whether a refusal window is open for target now; under mutex.
    bool in_refusal_window(const std::string& target) const;
    // A response is in flight from its request's arrival until the library has sent it and
    // destroys it; false when the limit of responses in flight is reached.
    bool admit();
    void answer(const httplib::Request& req, httplib::Response& res);
    void send_body(httplib::Response& res, const Content& content, Fault::Kind kind, int delay_ms,
                   std::size_t bytes_per_second, std::shared_ptr<Pacer> link,
                   std::uint64_t arrived);
    // When the link lets n more bytes go out.
    std::chrono::steady_clock::time_point link_write(Pacer& link, std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        // A crowded link takes twice as long for the same bytes.
        const bool crowded = shaping.crowded_above > 0 && in_flight > shaping.crowded_above;
        return link.next_write(crowded ? 2 * n : n);
    }
    void send_trickle(httplib::Response& res, const Content& content, int delay_ms);
    void send_endless(httplib::Response& res, unsigned seed);
    void send_cut_unsized(httplib::Response& res, const Content& content);
};

bool PortalSim::Impl::in_refusal_window(const std::string& target) const {
    const RefusalWindows& windows = shaping.refusals;
    if (windows.status == 0 || target.compare(0, windows.prefix.size(), windows.prefix) != 0) {
        return false;
    }
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - shaped_at)
                           .count() -
                       windows.first_ms;
    if (since < 0) return false;
    if (windows.every_ms <= 0) return since < windows.length_ms;
    return since % windows.every_ms < windows.length_ms;
}

void PortalSim::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (in_refusal_window(req.target)) {
            log.push_back(log_entry(req));
            ++refused;
            res.status = shaping.refusals.status;
            if (!shaping.refusals.retry_after.empty()) {
                res.set_header("Retry-After", shaping.refusals.retry_after);
            }
            return;
        }
    }
    if (!admit()) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(log_entry(req));
        res.status = 429;
        res.set_header("Retry-After", "1");
        return;
    }
    answer(req, res);
    // No answer sets a releaser of its own; the library calls this one once the response is
    // sent or given up.
    res.content_provider_resource_releaser_ = [this](bool) {
        std::lock_guard<std::mutex> lock(mutex);
        --in_flight;
    };
}

bool PortalSim::Impl::admit() {
    std::lock_guard<std::mutex> lock(mutex);
    if (shaping.max_in_flight > 0 && in_flight >= shaping.max_in_flight) return false;
    most_in_flight = std::max(most_in_flight, ++in_flight);
    return true;
}

void PortalSim::Impl::answer(const httplib::Request& req, httplib::Response& res) {
    LoggedRequest entry = log_entry(req);
    // cpp-httplib 0.11 cuts a Range out of any answer itself, under status 200 and past the end
    // of the content, so the simulator answers ranges alone and the library must see none. The
    // request is the server's own object, handed to handlers as const.
    const httplib::Ranges ranges = req.ranges;
    const_cast<httplib::Request&>(req).ranges.clear();

    Content content;
    bool found = false;
    Fault fault;
    Shaping shape;
    std::shared_ptr<Pacer> link;
    std::uint64_t arrived = 0;  // the releases made before this request arrived
    {
        std::lock_guard<std::mutex> lock(mutex);
        shape = shaping;
        link = link_pacer;
        log.push_back(std::move(entry));
        arrived = releases;
        if (auto it = contents.find(req.target); it != contents.end()) {
            content = it->second;
            found = true;
        }
        if (auto it = faults.find(req.target); it != faults.end()) {
            FaultState& state = it->second;
            if (state.fault.times < 0 || state.hits < state.fault.times) fault = state.fault;
            ++state.hits;
        }
    }
    if (!found) {
        content.body = std::make_shared<const std::string>();
        content.content_type = "text/plain";
    }
    res.status = found ? 200 : 404;

    // A simulator shut down meanwhile must not look like a successful empty answer.
    if (shape.delay_ms > 0 && wait_or_stop(shape.delay_ms)) {
        res.status = 503;
        return;
    }

    switch (fault.kind) {
        case Fault::Kind::None:
            break;
        case Fault::Kind::Stall:
            if (stall_or_stop(fault.delay_ms, arrived)) return;
            break;
        case Fault::Kind::Drop: {
            // Close before a single byte of the answer is written; the library then fails to
            // write and drops the connection too.
            shut_connections(port, req.remote_port);
            res.status = 500;
            res.set_content_provider(
                1, "text/plain",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        case Fault::Kind::Status:
            res.status = fault.status;
            if (!fault.retry_after.empty()) res.set_header("Retry-After", fault.retry_after);
            break;
        case Fault::Kind::Gzip: {
            std::string whole(content.size, '\0');
            content.fill(0, whole.data(), whole.size());
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip(whole), content.content_type);
            return;
        }
        case Fault::Kind::CutUnsized:
            send_cut_unsized(res, content);
            return;
        case Fault::Kind::Substitute:
            res.status = 200;
            res.set_content(fault.body, fault.content_type);
            return;
        case Fault::Kind::Redirect:
            res.status = 302;
            res.set_header("Location", fault.location);
            return;
        case Fault::Kind::Trickle:
            send_trickle(res, content, fault.delay_ms);
            return;
        case Fault::Kind::Endless:
            send_endless(res, content.seed);
            return;
        case Fault::Kind::StallMidBody:
        case Fault::Kind::ResetMidBody:
        case Fault::Kind::IgnoreRange:
        case Fault::Kind::ShiftedRange:
            break;
    }
    if (res.status == 200 && !answer_range(ranges, fault.kind, res, content)) return;
    send_body(res, content, fault.kind, fault.delay_ms, shape.bytes_per_second, link, arrived);
}

void PortalSim::Impl::send_trickle(httplib::Response& res, const Content& content, int delay_ms) {
    res.set_content_provider(
        std::max<std::size_t>(content.size, 1), content.content_type,
        [this, content, delay_ms](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (wait_or_stop(delay_ms)) return false;
            char byte = 'x';
            if (offset < content.size) content.fill(offset, &byte, 1);
            return sink.write(&byte, 1);
        });
}

void PortalSim::Impl::send_endless(httplib::Response& res, unsigned seed) {
    auto offset = std::make_shared<std::size_t>(0);
    auto buffer = std::make_shared<std::string>(kChunkSize, '\0');
    res.set_chunked_content_provider(
        "video/mp2t", [this, seed, offset, buffer](std::size_t, httplib::DataSink& sink) {
            if (wait_or_stop(0)) return false;
            fill_ts(seed, *offset, buffer->data(), buffer->size());
            *offset += buffer->size();
            return sink.write(buffer->data(), buffer->size());
        });
}

void PortalSim::Impl::send_cut_unsized(httplib::Response& res, const Content& content) {
    // Off a packet boundary, so that the cut shows in the length.
    const std::size_t cut = content.size / 2 - (content.size / 2) % kPacketSize + kPacketSize / 2;
    auto sent = std::make_shared<bool>(false);
    res.set_content_provider(content.content_type,
                             [this, content, cut, sent](std::size_t, httplib::DataSink& sink) {
                                 if (wait_or_stop(0) || *sent) {
                                     sink.done();
                                     return true;
                                 }
                                 *sent = true;
                                 std::string half(std::min(cut, content.size), '\0');
                                 content.fill(0, half.data(), half.size());
                                 return sink.write(half.data(), half.size());
                             });
}

void PortalSim::Impl::send_body(httplib::Response& res, const Content& content, Fault::Kind kind,
                                int delay_ms, std::size_t bytes_per_second,
                                std::shared_ptr<Pacer> link, std::uint64_t arrived) {
    if (content.size == 0) {
        // A provider of length 0 would be sent without Content-Length, delimited by closing.
        res.set_content(std::string(), content.content_type);
        return;
    }
    const bool cut = kind == Fault::Kind::StallMidBody || kind == Fault::Kind::ResetMidBody;
    const std::size_t half = content.size / 2;
    auto stalled = std::make_shared<bool>(false);
    auto buffer = std::make_shared<std::string>();
    // One pacer per response: the library calls the provider of one response from one thread.
    auto pacer = bytes_per_second > 0 ? std::make_shared<Pacer>(bytes_per_second) : nullptr;
    // A provider with a length: the library sends Content-Length, never compresses, and calls
    // back chunk by chunk, so generated bodies are never held whole.
    res.set_content_provider(
        content.size, content.content_type,
        [this, content, cut, kind, half, delay_ms, stalled, buffer, pacer, link, arrived](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::size_t end = offset + length;
            if (cut) {
                if (offset >= half) {
                    if (kind == Fault::Kind::ResetMidBody) return false;
                    if (!*stalled) {
                        *stalled = true;
                        if (stall_or_stop(delay_ms, arrived)) return false;
                    }
                } else {
                    end = std::min(end, half);
                }
            }
            std::size_t n = std::min(end - offset, kChunkSize);
            if (pacer) n = std::min(n, pacer->chunk_size());
            if (link) n = std::min(n, link->chunk_size());
            if (pacer || link) {
                auto due = link ? link_write(*link, n) : std::chrono::steady_clock::now();
                if (pacer) due = std::max(due, pacer->next_write(n));
                if (wait_until_or_stop(due)) return false;
            }
            buffer->resize(n);
            content.fill(offset, buffer->data(), n);
            return sink.write(buffer->data(), n);
        });
}

PortalSim::PortalSim(int port) : PortalSim(port, TlsFiles{}) {}

PortalSim::PortalSim(const TlsFiles& tls) : PortalSim(0, tls) {}

PortalSim::PortalSim(int port, const TlsFiles& tls) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.tls = !tls.certificate.empty();
    if (impl.tls) {
        impl.server =
            std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str());
        if (!impl.server->is_valid()) throw std::runtime_error("portal_sim: unusable certificate");
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    impl.server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Clients reuse one connection for a whole lesson; the default closes it after 5 requests.
    impl.server->set_keep_alive_max_count(1000000);
    // Headers and body leave in separate writes; without this, delayed acknowledgement holds
    // every answer on a reused connection back by some 40 ms.
    impl.server->set_tcp_nodelay(true);
    const auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.handle(req, res);
    };
    // One catch-all route: content is keyed on the raw target, not the decoded path the
    // library matches patterns against ([\s\S] also admits a decoded line feed).
    const std::string any = R"([\s\S]*)";
    impl.server->Get(any, handler);
    impl.server->Post(any, handler);
    impl.server->Put(any, handler);
    impl.server->Patch(any, handler);
    impl.server->Delete(any, handler);
    impl.server->Options(any, handler);

    if (port == 0) {
        impl.port = impl.server->bind_to_any_port("127.0.0.1");
        if (impl.port <= 0) throw std::runtime_error("portal_sim: cannot bind 127.0.0.1");
    } else {
        if (!impl.server->bind_to_port("127.0.0.1", port)) {
            throw std::runtime_error("portal_sim: cannot bind 127.0.0.1:" + std::to_string(port));
        }
        impl.port = port;
    }
    widen_accept_queue(impl.port);
    impl.thread = std::thread([&impl] {
        impl.server->listen_after_bind();
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            impl.finished = true;
        }
        impl.cv.notify_all();
    });
    // The socket already listens; wait until the accept loop runs too.
    while (!impl.server->is_running()) {
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            if (impl.finished) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

PortalSim::~PortalSim() {
    Impl& impl = *impl_;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.stopping = true;
    }
    impl.cv.notify_all();
    impl.server->stop();
    // Workers idle on keep-alive connections only look up after the keep-alive time-out
    // (5 s); shutting their sockets wakes them at once.
    for (;;) {
        shut_connections(impl.port, -1);
        std::unique_lock<std::mutex> lock(impl.mutex);
        if (impl.cv.wait_for(lock, std::chrono::milliseconds(20),
                             [&impl] { return impl.finished; }))
            break;
    }
    impl.thread.join();
}

int PortalSim::port() const { return impl_->port; }

std::string PortalSim::base_url() const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

std::string PortalSim::grade_page_target(const std::string& grade_path) {
    return "/zt/special/elyb/jy-course?p=/" + grade_path + "njsy/index.json";
}

std::string PortalSim::day_listing_target(const std::string& day_key) {
    return "/api/special/elyb/jydata?p=" + day_key;
}

std::string PortalSim::play_answer_target(const std::string& content_id) {
    return "/api/portal/h5inter/auth-play?contid=" + content_id;
}

void PortalSim::serve(const std::string& target, std::string body, std::string content_type) {
    serve_shared(target, std::make_shared<const std::string>(std::move(body)),
                 std::move(content_type));
}

void PortalSim::serve_shared(const std::string& target, std::shared_ptr<const std::string> body,
                             std::string content_type) {
    Content content;
    content.size = body->size();
    content.body = std::move(body);
    content.content_type = std::move(content_type);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->contents[target] = std::move(content);
}

void PortalSim::serve_generated(const std::string& target, std::size_t size, unsigned seed) {
    Content content;
    content.size = size;
    content.seed = seed;
    content.content_type = "video/mp2t";
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->contents[target] = std::move(content);
}

void PortalSim::serve_grade_page(const std::string& grade_path, std::string html) {
    serve(grade_page_target(grade_path), std::move(html), "text/html; charset=utf-8");
}

void PortalSim::serve_day_listing(const std::string& day_key, std::string json) {
    serve(day_listing_target(day_key), std::move(json), "application/json; charset=utf-8");
}

void PortalSim::serve_play_answer(const std::string& content_id, std::string json) {
    serve(play_answer_target(content_id), std::move(json), "application/json; charset=utf-8");
}

void PortalSim::remove(const std::string& target) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->contents.erase(target);
}

void PortalSim::set_fault(const std::string& target, Fault fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults[target] = FaultState{std::move(fault), 0};
}

Fault Fault::answering(int status, std::string retry_after, int times) {
    Fault fault;
    fault.kind = Kind::Status;
    fault.status = status;
    fault.retry_after = std::move(retry_after);
    fault.times = times;
    return fault;
}

void PortalSim::clear_fault(const std::string& target) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.erase(target);
}

void PortalSim::release_stalls() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        ++impl_->releases;
    }
    impl_->cv.notify_all();
}

void PortalSim::set_shaping(Shaping shaping) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (shaping.link_bytes_per_second != impl_->shaping.link_bytes_per_second) {
        impl_->link_pacer = shaping.link_bytes_per_second > 0
                                ? std::make_shared<Pacer>(shaping.link_bytes_per_second)
                                : nullptr;
    }
    impl_->shaping = shaping;
    impl_->shaped_at = std::chrono::steady_clock::now();
}

std::vector<LoggedRequest> PortalSim::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<LoggedRequest> PortalSim::requests_for(const std::string& target) const {
    std::vector<LoggedRequest> matching;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const LoggedRequest& r : impl_->log) {
        if (r.target == target) matching.push_back(r);
    }
    return matching;
}

void PortalSim::clear_log() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
    impl_->most_in_flight = impl_->in_flight;
    impl_->refused = 0;
}

int PortalSim::stalls_in_progress() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stalling;
}

int PortalSim::refused() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->refused;
}

int PortalSim::most_in_flight() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->most_in_flight;
}

std::string make_ts_segment(unsigned seed, int packets) {
    const std::size_t size = static_cast<std::size_t>(std::max(packets, 0)) * kPacketSize;
    std::string out(size, '\0');
    fill_ts(seed, 0, out.data(), size);
    return out;
}

std::string gzip(const std::string& data) {
    z_stream stream{};
    // 16 above the window bits asks for the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("portal_sim: zlib cannot compress");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("portal_sim: zlib cannot compress");
    return out;
}

}  // namespace portal_sim
