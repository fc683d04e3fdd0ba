#include "net/transfer.h"

#include <cerrno>
#include <cstring>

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

// Answers that a server sends when it is briefly unable to serve.
bool transient_status(long status) { return status == 408 || status == 429 || status >= 500; }

bool transient_code(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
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

std::unique_ptr<Transfer> Transfer::create(FetchRequest request, QString* error) {
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(request)));
    if (!transfer->configure(error)) return nullptr;
    return transfer;
}

bool Transfer::configure(QString* error) {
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
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            *error =
                QStringLiteral("Cannot create %1: %2").arg(request_.file_path, file_.errorString());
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
    // The program has no settings from the environment, proxies included.
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeout_ms));
    // A trickle is a time-out too: under 1 KiB within the time-out, averaged by libcurl over
    // whole seconds.
    const long window_s = std::max(1L, (static_cast<long>(request_.timeout_ms) + 999) / 1000);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, window_s);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, (kTrickleBytes + window_s - 1) / window_s);
    if (request_.prefer_multiplexing) curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, 1L);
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

long Transfer::connections_opened() const {
    long connects = 0;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    return connects;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->restart_idle_clock();
    if (t->request_.received) *t->request_.received += static_cast<qint64>(n);
    if (!t->response_checked_ && !t->check_response()) return 0;
    return t->take(data, n) ? n : 0;
}

bool Transfer::check_response() {
    // Once, at the first body byte: redirect bodies never reach the body callback, so the status
    // is the final response's.
    response_checked_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // An error page must not become a segment's content.
    if (success_only() && !is_success(status)) {
        http_error_ = true;
        return false;
    }
    if (!request_.range) return true;
    if (status == 206) {
        range_wrong_ = !answers_range();
        return !range_wrong_;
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
        if (!out) {
            filter_failed_ = true;
            return false;
        }
        filtered = std::move(*out);
        data = filtered.constData();
        size = filtered.size();
    }
    return store(data, size);
}

bool Transfer::store(const char* data, qint64 size) {
    if (!file_.isOpen()) {
        const qint64 cap = request_.max_bytes > 0 ? request_.max_bytes : kTextBodyCap;
        if (body_.size() + size > cap) {
            too_large_ = true;
            return false;
        }
        body_.append(data, static_cast<int>(size));
        return true;
    }
    stored_ += size;
    if (request_.max_bytes > 0 && stored_ > request_.max_bytes) {
        too_large_ = true;
        return false;
    }
    block_.append(data, static_cast<int>(size));
    if (block_.size() >= kFileBlock && !flush_block()) {
        write_failed_ = true;
        return false;
    }
    return true;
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
    if (line.startsWith("HTTP/")) t->content_range_.clear();
    static const QByteArray kContentRange("content-range:");
    if (line.size() > kContentRange.size() &&
        line.left(kContentRange.size()).toLower() == kContentRange) {
        t->content_range_ = line.mid(kContentRange.size());
    }
    return n;
}

// Called once the connection stands (new or reused): the idle clock restarts there, so a
// slow connect does not eat into the wait for the first response byte.
int Transfer::on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->restart_idle_clock();
    return CURL_PREREQFUNC_OK;
}

bool Transfer::flush_block() {
    if (block_.isEmpty()) return true;
    errno = 0;
    if (file_.write(block_) != block_.size()) {
        // QFile says only "Unknown error" for a full disk; the system's words say why.
        if (errno != 0) write_error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    block_.clear();
    return true;
}

QString Transfer::write_failure() const {
    return QStringLiteral("Failed writing %1: %2")
        .arg(file_.fileName(), write_error_.isEmpty() ? file_.errorString() : write_error_);
}

QString Transfer::curl_error(CURLcode code) const {
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (error_buffer_[0] != '\0') text += QStringLiteral(": ") + QString::fromUtf8(error_buffer_);
    return text;
}

FetchResult Transfer::finish(CURLcode code) {
    long http_status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &http_status);
    if (too_large_) {
        const qint64 cap = request_.max_bytes > 0 ? request_.max_bytes : kTextBodyCap;
        constexpr qint64 kMiB = 1024 * 1024;
        return end(FetchStatus::Failed,
                   cap % kMiB == 0
                       ? QStringLiteral("Response body larger than %1 MiB").arg(cap / kMiB)
                       : QStringLiteral("Response body larger than %1 bytes").arg(cap));
    }
    if (http_error_) {
        return end(FetchStatus::Failed, QStringLiteral("HTTP status %1").arg(http_status),
                   transient_status(http_status));
    }
    if (range_wrong_) {
        return end(FetchStatus::Failed,
                   QStringLiteral("range answered is not the range asked for: ") +
                       QString::fromLatin1(content_range_.trimmed()));
    }
    if (filter_failed_) return end(FetchStatus::Failed, QStringLiteral("body cannot be decoded"));
    if (write_failed_) {
        return end(FetchStatus::Failed, write_failure());
    }
    if (code == CURLE_OPERATION_TIMEDOUT) return end(FetchStatus::TimedOut, curl_error(code));
    // Stopping a whole resource once its range is in is no failure.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && range_done_)) {
        return end(FetchStatus::Failed, curl_error(code), transient_code(code));
    }
    if (http_status < 400 && request_.range && range_left_ > 0) {
        return end(FetchStatus::Failed, QStringLiteral("body ends before the range asked for"));
    }
    if (filter_ && http_status < 400) {
        const std::optional<QByteArray> rest = filter_->finish();
        if (!rest) return end(FetchStatus::Failed, QStringLiteral("body cannot be decoded"));
        // Once store() has noted the cap or the write failure, finish reports it.
        if (!store(rest->constData(), rest->size())) return finish(CURLE_OK);
    }
    // An error page with an empty body never reaches the write callback.
    if (success_only() && !is_success(http_status)) {
        return end(FetchStatus::Failed, QStringLiteral("HTTP status %1").arg(http_status),
                   transient_status(http_status));
    }
    if (file_.isOpen()) {
        const bool written = flush_block() && file_.flush();
        file_.close();
        if (!written || file_.error() != QFileDevice::NoError) {
            return end(FetchStatus::Failed, write_failure());
        }
    }
    return end(FetchStatus::Ok, QString());
}

FetchResult Transfer::finish_timed_out() {
    return end(FetchStatus::TimedOut,
               QStringLiteral("Timeout was reached: no data for %1 ms").arg(request_.timeout_ms));
}

FetchResult Transfer::finish_cancelled() {
    return end(FetchStatus::Cancelled, QStringLiteral("Cancelled"));
}

FetchResult Transfer::end(FetchStatus status, const QString& error, bool transient) {
    FetchResult result;
    result.status = status;
    result.error = error;
    result.transient = transient;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.http_status);
    char* final_url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &final_url);
    result.final_url = final_url ? QString::fromUtf8(final_url) : request_.url;
    if (status == FetchStatus::Ok) {
        result.body = std::move(body_);
    } else if (!request_.file_path.isEmpty()) {
        // The file holds the whole body or nothing: no error pages, no partial segments.
        file_.close();
        file_.remove();
    }
    body_.clear();
    return result;
}

}  // namespace net
