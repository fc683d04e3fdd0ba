#include "net/transfer.h"

#include <algorithm>
#include <ctime>

#include "failure/write_failure.h"
#include "net/media_check.h"
#include "net/proxy_options.h"
#include "net/system_authorities.h"

namespace net {

namespace {

// Bodies reach their files in blocks of a few network reads: fewer writes than one per read,
// and small enough to come from the heap, as a buffer of a megabyte or more per transfer would
// be mapped afresh and fault in page by page each time.
constexpr int kFileBlock = 64 * 1024;

bool has_http_scheme(const QByteArray& url) {
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

// How a transfer that libcurl ended with code failed. A connection that never stood is an
// unreachable server, not a broken connection.
FetchFailure failure_of(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return FetchFailure::Unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return connected ? FetchFailure::TimedOut : FetchFailure::Unreachable;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return FetchFailure::Broken;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return FetchFailure::Insecure;
        default:
            return FetchFailure::Protocol;
    }
}

FetchStatus status_of(FetchFailure failure) {
    switch (failure) {
        case FetchFailure::None:
            return FetchStatus::Ok;
        case FetchFailure::TimedOut:
            return FetchStatus::TimedOut;
        case FetchFailure::Cancelled:
            return FetchStatus::Cancelled;
        default:
            return FetchStatus::Failed;
    }
}

// Retry-After: a number of seconds, or the date of an HTTP date (RFC 9110 10.2.3); -1 for
// anything else.
qint64 retry_after_ms(const QByteArray& value) {
    if (value.isEmpty()) return -1;
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    if (number) return seconds >= 0 ? seconds * 1000 : -1;
    const time_t at = curl_getdate(value.constData(), nullptr);
    if (at < 0) return -1;
    return std::max<qint64>(0, (static_cast<qint64>(at) - std::time(nullptr)) * 1000);
}

bool is_success(long status) { return status >= 200 && status < 300; }

bool valid_header(const QPair<QByteArray, QByteArray>& field) {
    const QByteArray& name = field.first;
    if (name.isEmpty()) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == ':') return false;
    }
    // CR or LF in a value would let it smuggle further header lines.
    for (const char c : field.second) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

Transfer::Transfer(FetchRequest request) : request_(std::move(request)) {}

Transfer::~Transfer() {
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
    if (file_.isOpen()) {
        file_.close();
        file_.remove();
    }
}

std::unique_ptr<Transfer> Transfer::create(FetchRequest request, FetchResult* refused) {
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(request)));
    if (!transfer->configure(refused)) return nullptr;
    return transfer;
}

bool Transfer::configure(FetchResult* refused) {
    refused->failure = FetchFailure::Refused;
    QString* error = &refused->error;
    address_ = encode_address(request_.url);
    if (!has_http_scheme(address_)) {
        *error = QStringLiteral("Unsupported protocol: only http and https addresses");
        return false;
    }
    for (const auto& field : request_.headers) {
        if (!valid_header(field)) {
            *error = QStringLiteral("Invalid header field: ") + QString::fromUtf8(field.first);
            return false;
        }
        // "Name;" is curl's way of sending a field with an empty value.
        const QByteArray line =
            field.second.isEmpty() ? field.first + ';' : field.first + ": " + field.second;
        header_list_ = curl_slist_append(header_list_, line.constData());
    }
    easy_ = curl_easy_init();
    if (!easy_) {
        *error = QStringLiteral("HTTP client could not be initialised");
        return false;
    }
    if (!request_.file_path.isEmpty()) {
        file_.setFileName(request_.file_path);
        clear_last_write_error();
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            const Failure failure = failed_write(file_);
            refused->failure = failure.kind == FailureKind::DiskFull ? FetchFailure::DiskFull
                                                                     : FetchFailure::WriteFailed;
            *error = QStringLiteral("Cannot create %1: %2").arg(request_.file_path, failure.detail);
            return false;
        }
        block_.reserve(kFileBlock + CURL_MAX_WRITE_SIZE);
    }
    if (request_.make_filter) filter_ = request_.make_filter();
    if (request_.range) {
        const ByteRange& range = *request_.range;
        range_left_ = range.length;
        const QByteArray bytes = QByteArray::number(range.offset) + '-' +
                                 QByteArray::number(range.offset + range.length - 1);
        curl_easy_setopt(easy_, CURLOPT_RANGE, bytes.constData());
    }

    curl_easy_setopt(easy_, CURLOPT_URL, address_.constData());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Addresses go out as composed: no dot-segment squashing.
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    use_proxy(easy_, request_.proxy);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeout_ms));
    // A trickle is a time-out too: under 1 KiB within the time-out, averaged by libcurl over
    // whole seconds.
    const long window_s = std::max(1L, (static_cast<long>(request_.timeout_ms) + 999) / 1000);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, window_s);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, (kTrickleBytes + window_s - 1) / window_s);
    // "": every encoding this libcurl can decode is offered, and the body arrives decoded.
    if (request_.accept_compression) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    if (request_.ca_file.isEmpty()) {
        use_system_authorities(easy_);
    } else {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, QFile::encodeName(request_.ca_file).constData());
    }
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    return true;
}

long long Transfer::idle_ms(Clock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity_).count();
}

void Transfer::resume() {
    // Before the call: it may hand the kept bytes over at once, and pause again.
    paused_ = false;
    restart_idle_clock();
    curl_easy_pause(easy_, CURLPAUSE_CONT);
}

long Transfer::connections_opened() const {
    long connects = 0;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    return connects;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // libcurl keeps the bytes and gives them again once resumed.
    if (t->budget_ && !t->budget_->take(static_cast<qint64>(n))) {
        t->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->restart_idle_clock();
    if (t->request_.received) *t->request_.received += static_cast<qint64>(n);
    if (!t->response_checked_) {
        if (t->request_.on_first_byte) t->request_.on_first_byte();
        if (!t->check_response()) return 0;
    }
    return t->take(data, n) ? n : 0;
}

bool Transfer::check_response() {
    // Once, at the first body byte: redirect bodies never reach the body callback, so the status
    // is the final response's.
    response_checked_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // A proxy's own answer, not the server's: no body of it is wanted, whatever the fetch.
    if (status == 407 && goes_through_proxy(request_.proxy)) return note_proxy_password(status);
    // An error page must not become a segment's content.
    if (success_only() && !is_success(status)) {
        return note(FetchFailure::HttpStatus, QStringLiteral("HTTP status %1").arg(status));
    }
    if (request_.media != MediaCheck::None) {
        char* type = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
        const QByteArray text_type = QByteArray(type ? type : "").trimmed().toLower();
        if (text_type.startsWith("text/")) {
            return note(FetchFailure::NotMedia,
                        QStringLiteral("a %1 answer, not media").arg(QString::fromLatin1(type)));
        }
    }
    if (!request_.range) return true;
    if (status == 206) {
        if (answers_range()) return true;
        return note(FetchFailure::WrongRange,
                    QStringLiteral("range answered is not the range asked for: ") +
                        QString::fromLatin1(content_range_.trimmed()));
    }
    // The server ignored the range and sends the whole resource.
    skip_ = request_.range->offset;
    return true;
}

bool Transfer::take(const char* data, size_t size) {
    if (!request_.range) return keep(data, static_cast<qint64>(size));
    const qint64 available = static_cast<qint64>(size);
    const qint64 skipped = std::min(skip_, available);
    skip_ -= skipped;
    const qint64 taken = std::min(range_left_, available - skipped);
    range_left_ -= taken;
    if (taken > 0 && !keep(data + skipped, taken)) return false;
    if (range_left_ == 0 && available > skipped + taken) {
        // The rest of a whole resource is of no use.
        range_done_ = true;
        return false;
    }
    return true;
}

bool Transfer::keep(const char* data, qint64 size) {
    QByteArray filtered;
    if (filter_) {
        std::optional<QByteArray> out = filter_->update(data, static_cast<std::size_t>(size));
        if (!out) return note(FetchFailure::Undecodable, QStringLiteral("body cannot be decoded"));
        filtered = std::move(*out);
        data = filtered.constData();
        size = filtered.size();
    }
    return store(data, size);
}

bool Transfer::store(const char* data, qint64 size) {
    const qint64 cap = request_.max_bytes > 0 ? request_.max_bytes
                       : file_.isOpen()       ? 0
                                              : kTextBodyCap;
    if (cap > 0 && stored_ + size > cap) {
        constexpr qint64 kMiB = 1024 * 1024;
        return note(FetchFailure::TooLarge,
                    cap % kMiB == 0
                        ? QStringLiteral("Response body larger than %1 MiB").arg(cap / kMiB)
                        : QStringLiteral("Response body larger than %1 bytes").arg(cap));
    }
    stored_ += size;
    digest_.add(data, size);
    if (request_.media != MediaCheck::None && head_.size() < kMediaHeadBytes) {
        head_.append(data,
                     static_cast<int>(std::min<qint64>(size, kMediaHeadBytes - head_.size())));
        if (!can_begin_media(request_.media, head_)) {
            return note(FetchFailure::NotMedia, QStringLiteral("body does not start as media"));
        }
    }
    if (!file_.isOpen()) {
        body_.append(data, static_cast<int>(size));
        return true;
    }
    block_.append(data, static_cast<int>(size));
    if (block_.size() >= kFileBlock && !flush_block()) {
        return note(write_failure_kind(), write_failure());
    }
    return true;
}

FetchFailure Transfer::check_whole_body(QString* error) {
    *error = whole_media_problem(request_.media, head_, stored_);
    return error->isEmpty() ? FetchFailure::None : FetchFailure::NotMedia;
}

bool Transfer::note(FetchFailure failure, const QString& error) {
    if (failure_ == FetchFailure::None) {
        failure_ = failure;
        failure_error_ = error;
    }
    return false;
}

bool Transfer::answers_range() const {
    // "bytes first-last/complete" (RFC 9110 14.4), for exactly the bytes asked for.
    const ByteRange& range = *request_.range;
    const QByteArray value = content_range_.trimmed();
    if (!value.startsWith("bytes ")) return false;
    const int slash = value.indexOf('/');
    const QList<QByteArray> ends = value.mid(6, slash < 0 ? -1 : slash - 6).split('-');
    if (ends.size() != 2) return false;
    bool first_ok = false;
    bool last_ok = false;
    const qint64 first = ends[0].trimmed().toLongLong(&first_ok);
    const qint64 last = ends[1].trimmed().toLongLong(&last_ok);
    return first_ok && last_ok && first == range.offset && last == range.offset + range.length - 1;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->restart_idle_clock();
    const QByteArray line = QByteArray::fromRawData(data, static_cast<int>(n));
    // Each response of a redirect chain starts with its status line.
    if (line.startsWith("HTTP/")) {
        t->content_range_.clear();
        t->retry_after_.clear();
    }
    static const QByteArray kContentRange("content-range:");
    static const QByteArray kRetryAfter("retry-after:");
    const QByteArray name = line.left(line.indexOf(':') + 1).toLower();
    if (name == kContentRange) t->content_range_ = line.mid(kContentRange.size());
    if (name == kRetryAfter) t->retry_after_ = line.mid(kRetryAfter.size()).trimmed();
    return n;
}

// Called once the connection stands (new or reused): the idle clock restarts there, so a
// slow connect does not eat into the wait for the first response byte.
int Transfer::on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected_ = true;
    t->restart_idle_clock();
    return CURL_PREREQFUNC_OK;
}

bool Transfer::flush_block() {
    if (block_.isEmpty()) return true;
    clear_last_write_error();
    if (file_.write(block_) != block_.size()) {
        const Failure failure = failed_write(file_);
        write_error_ = failure.detail;
        write_out_of_space_ = failure.kind == FailureKind::DiskFull;
        return false;
    }
    block_.clear();
    return true;
}

FetchFailure Transfer::write_failure_kind() const {
    return write_out_of_space_ ? FetchFailure::DiskFull : FetchFailure::WriteFailed;
}

QString Transfer::write_failure() const {
    return QStringLiteral("Failed writing %1: %2")
        .arg(file_.fileName(), write_error_.isEmpty() ? file_.errorString() : write_error_);
}

bool Transfer::note_proxy_failure(CURLcode code) {
    if (!goes_through_proxy(request_.proxy)) return false;
    // The answer to CONNECT, the tunnel an https server is reached through.
    long tunnel_status = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
    // 401 too: some proxies (tinyproxy) answer a wrong password so; a tunnel's answer is the
    // proxy's own whatever it says.
    if (tunnel_status == 407 || tunnel_status == 401) return !note_proxy_password(tunnel_status);
    // A proxy that cannot reach the server says so with a 5xx: the server is out of reach.
    if (tunnel_status >= 400 && tunnel_status < 500) {
        return !note(FetchFailure::ProxyRefused,
                     QStringLiteral("Proxy refused the tunnel (answer %1): %2")
                         .arg(tunnel_status)
                         .arg(curl_error(code)));
    }
    // Every connection goes to the proxy first: one refused is the proxy's.
    if (code == CURLE_COULDNT_RESOLVE_PROXY || (code == CURLE_COULDNT_CONNECT && !connected_)) {
        return !note(FetchFailure::ProxyRefused,
                     QStringLiteral("Proxy refused the connection: ") + curl_error(code));
    }
    return false;
}

bool Transfer::note_proxy_password(long status) {
    return note(FetchFailure::ProxyNeedsPassword,
                QStringLiteral("Proxy asks for a user and password (answer %1)").arg(status));
}

QString Transfer::curl_error(CURLcode code) const {
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (error_buffer_[0] != '\0') text += QStringLiteral(": ") + QString::fromUtf8(error_buffer_);
    return text;
}

FetchResult Transfer::finish(CURLcode code) {
    // What the callbacks noted comes first: it is why libcurl stopped.
    if (failure_ != FetchFailure::None) return end(failure_, failure_error_);
    // Stopping a whole resource once its range is in is no failure.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && range_done_)) {
        if (note_proxy_failure(code)) return end(failure_, failure_error_);
        timed_out_ = code == CURLE_OPERATION_TIMEDOUT;
        return end(failure_of(code, connected_), curl_error(code));
    }
    // A body-less answer never reached the body callback.
    if (!response_checked_ && !check_response()) return end(failure_, failure_error_);
    long http_status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &http_status);
    if (http_status < 400 && request_.range && range_left_ > 0) {
        return end(FetchFailure::ShortRange,
                   QStringLiteral("body ends before the range asked for"));
    }
    if (filter_ && http_status < 400) {
        const std::optional<QByteArray> rest = filter_->finish();
        if (!rest) return end(FetchFailure::Undecodable, QStringLiteral("body cannot be decoded"));
        if (!store(rest->constData(), rest->size())) return end(failure_, failure_error_);
    }
    QString error;
    const FetchFailure body_failure = check_whole_body(&error);
    if (body_failure != FetchFailure::None) return end(body_failure, error);
    if (file_.isOpen()) {
        const bool written = flush_block() && file_.flush();
        file_.close();
        if (!written || file_.error() != QFileDevice::NoError) {
            return end(write_failure_kind(), write_failure());
        }
    }
    return end(FetchFailure::None, QString());
}

FetchResult Transfer::finish_timed_out() {
    timed_out_ = true;
    // Without a connection, the server is out of reach rather than slow.
    return end(connected_ ? FetchFailure::TimedOut : FetchFailure::Unreachable,
               QStringLiteral("Timeout was reached: no %1 for %2 ms")
                   .arg(connected_ ? QStringLiteral("data") : QStringLiteral("connection"))
                   .arg(request_.timeout_ms));
}

FetchResult Transfer::finish_cancelled() {
    return end(FetchFailure::Cancelled, QStringLiteral("Cancelled"));
}

FetchResult Transfer::end(FetchFailure failure, const QString& error) {
    FetchResult result;
    result.failure = failure;
    result.status = status_of(failure);
    // A connection that timed out before it stood is a time-out for those who ask only that.
    if (timed_out_) result.status = FetchStatus::TimedOut;
    result.error = error;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.http_status);
    result.retry_after_ms = retry_after_ms(retry_after_);
    result.opened_connection = connections_opened() > 0;
    char* final_url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &final_url);
    result.final_url = final_url ? QString::fromUtf8(final_url) : request_.url;
    if (failure == FetchFailure::None) {
        result.body = std::move(body_);
        result.sha256 = digest_.hex();
    } else if (!request_.file_path.isEmpty()) {
        // The file holds the whole body or nothing: no error pages, no partial segments.
        file_.close();
        file_.remove();
    }
    body_.clear();
    return result;
}

}  // namespace net
