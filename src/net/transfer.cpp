#include "net/transfer.h"

namespace net {

namespace {

// Segments are written in large blocks rather than per network read.
constexpr int kFileBlock = 1 << 20;

bool has_http_scheme(const QByteArray& url) {
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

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
    if (request_.prefer_multiplexing) curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, 1L);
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
    if (!t->file_.isOpen()) {
        if (t->body_.size() + static_cast<qint64>(n) > kTextBodyCap) {
            t->too_large_ = true;
            return 0;
        }
        t->body_.append(data, static_cast<int>(n));
    } else {
        // Redirect bodies never reach here, so the status is the final response's. An error
        // page must not become the file's content.
        long status = 0;
        curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            t->http_error_ = true;
            return 0;
        }
        t->block_.append(data, static_cast<int>(n));
        if (t->block_.size() >= kFileBlock && !t->flush_block()) {
            t->write_failed_ = true;
            return 0;
        }
    }
    if (t->request_.received) *t->request_.received += static_cast<qint64>(n);
    return n;
}

size_t Transfer::on_header(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->restart_idle_clock();
    return size * count;
}

// Called once the connection stands (new or reused): the idle clock restarts there, so a
// slow connect does not eat into the wait for the first response byte.
int Transfer::on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->restart_idle_clock();
    return CURL_PREREQFUNC_OK;
}

bool Transfer::flush_block() {
    if (block_.isEmpty()) return true;
    if (file_.write(block_) != block_.size()) return false;
    block_.clear();
    return true;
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
        return end(
            FetchStatus::Failed,
            QStringLiteral("Response body larger than %1 MiB").arg(kTextBodyCap / (1024 * 1024)));
    }
    if (http_error_)
        return end(FetchStatus::Failed, QStringLiteral("HTTP status %1").arg(http_status));
    if (write_failed_) {
        return end(
            FetchStatus::Failed,
            QStringLiteral("Failed writing %1: %2").arg(file_.fileName(), file_.errorString()));
    }
    if (code == CURLE_OPERATION_TIMEDOUT) return end(FetchStatus::TimedOut, curl_error(code));
    if (code != CURLE_OK) return end(FetchStatus::Failed, curl_error(code));
    if (file_.isOpen()) {
        // An error page with an empty body never reaches the write callback.
        if (http_status >= 400) {
            return end(FetchStatus::Failed, QStringLiteral("HTTP status %1").arg(http_status));
        }
        const bool written = flush_block() && file_.flush();
        file_.close();
        if (!written || file_.error() != QFileDevice::NoError) {
            return end(
                FetchStatus::Failed,
                QStringLiteral("Failed writing %1: %2").arg(file_.fileName(), file_.errorString()));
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

FetchResult Transfer::end(FetchStatus status, const QString& error) {
    FetchResult result;
    result.status = status;
    result.error = error;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.http_status);
    char* final_url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &final_url);
    result.final_url = final_url ? QString::fromUtf8(final_url) : request_.url;
    if (status == FetchStatus::Ok) {
        result.body = std::move(body_);
    } else if (file_.isOpen() || !request_.file_path.isEmpty()) {
        // The file holds the whole body or nothing: no error pages, no partial segments.
        file_.close();
        file_.remove();
    }
    body_.clear();
    return result;
}

}  // namespace net
