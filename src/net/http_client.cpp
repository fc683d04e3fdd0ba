#include "net/http_client.h"

#include <curl/curl.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <mutex>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// Short poll slices keep the idle time-out precise to a few milliseconds.
constexpr int kPollSliceMs = 50;
// Segments are written in large blocks rather than per network read.
constexpr int kFileBlock = 1 << 20;

void init_curl_once() {
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body of one transfer goes, and what went wrong on the way.
struct Transfer {
    Clock::time_point last_activity = Clock::now();
    CURL* easy = nullptr;

    QByteArray* text = nullptr;  // get_text
    bool too_large = false;

    QFile* file = nullptr;  // fetch_to_file
    QByteArray block;
    bool write_failed = false;
    bool http_error = false;

    void touch() { last_activity = Clock::now(); }

    bool flush_block() {
        if (block.isEmpty()) return true;
        if (file->write(block) != block.size()) return false;
        block.clear();
        return true;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->touch();
    if (t->text) {
        if (t->text->size() + static_cast<qint64>(n) > HttpClient::kTextBodyCap) {
            t->too_large = true;
            return 0;
        }
        t->text->append(data, static_cast<int>(n));
        return n;
    }
    // Redirect bodies never reach here, so the status is the final response's. An error
    // page must not become the file's content.
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        t->http_error = true;
        return 0;
    }
    t->block.append(data, static_cast<int>(n));
    if (t->block.size() >= kFileBlock && !t->flush_block()) {
        t->write_failed = true;
        return 0;
    }
    return n;
}

size_t on_header(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->touch();
    return size * count;
}

// Called once the connection stands (new or reused): the idle clock restarts there, so a
// slow connect does not eat into the wait for the first response byte.
int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->touch();
    return CURL_PREREQFUNC_OK;
}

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

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    int timeout_ms = 1;
    long connections_opened = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};

    struct Outcome {
        FetchStatus status = FetchStatus::Failed;
        long http_status = 0;
        QString error;
    };

    Impl() {
        init_curl_once();
        multi = curl_multi_init();
        easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Addresses go out as composed: no dot-segment squashing.
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        // The program has no settings from the environment, proxies included.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
    }

    ~Impl() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }

    QString curl_error(CURLcode code) const {
        QString text = QString::fromUtf8(curl_easy_strerror(code));
        if (error_buffer[0] != '\0') text += QStringLiteral(": ") + QString::fromUtf8(error_buffer);
        return text;
    }

    Outcome run(const QString& url, const HeaderFields& headers, Transfer& t) {
        Outcome out;
        if (!easy || !multi) {
            out.error = QStringLiteral("HTTP client could not be initialised");
            return out;
        }
        const QByteArray address = encode_address(url);
        if (!has_http_scheme(address)) {
            out.error = QStringLiteral("Unsupported protocol: only http and https addresses");
            return out;
        }
        HeaderList fields;
        for (const auto& field : headers) {
            if (!valid_header(field)) {
                out.error =
                    QStringLiteral("Invalid header field: ") + QString::fromUtf8(field.first);
                return out;
            }
            // "Name;" is curl's way of sending a field with an empty value.
            const QByteArray line =
                field.second.isEmpty() ? field.first + ';' : field.first + ": " + field.second;
            fields.list = curl_slist_append(fields.list, line.constData());
        }

        t.easy = easy;
        error_buffer[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, address.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.list);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

        bool idle_timeout = false;
        CURLcode result = CURLE_OK;
        bool multi_failed = false;
        curl_multi_add_handle(multi, easy);
        t.touch();
        for (bool done = false; !done;) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                out.error = QString::fromUtf8(curl_multi_strerror(mc));
                multi_failed = true;
                break;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                                    t.last_activity)
                                  .count();
            if (idle >= timeout_ms) {
                idle_timeout = true;
                break;
            }
            const int wait =
                static_cast<int>(std::clamp<long long>(timeout_ms - idle, 1, kPollSliceMs));
            curl_multi_poll(multi, nullptr, 0, wait, nullptr);
        }
        // Removing an unfinished transfer aborts it; finished connections stay in the pool.
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);

        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        connections_opened += connects;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.http_status);

        if (multi_failed) return out;
        if (idle_timeout) {
            out.status = FetchStatus::TimedOut;
            out.error = QStringLiteral("Timeout was reached: no data for %1 ms").arg(timeout_ms);
        } else if (t.too_large) {
            out.error = QStringLiteral("Response body larger than %1 MiB")
                            .arg(kTextBodyCap / (1024 * 1024));
        } else if (t.http_error) {
            out.error = QStringLiteral("HTTP status %1").arg(out.http_status);
        } else if (t.write_failed) {
            out.error = QStringLiteral("Failed writing %1: %2")
                            .arg(t.file->fileName(), t.file->errorString());
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            out.status = FetchStatus::TimedOut;
            out.error = curl_error(result);
        } else if (result != CURLE_OK) {
            out.error = curl_error(result);
        } else {
            out.status = FetchStatus::Ok;
        }
        return out;
    }
};

HttpClient::HttpClient(int timeout_ms) : impl_(std::make_unique<Impl>()) {
    set_timeout_ms(timeout_ms);
}

HttpClient::~HttpClient() = default;

void HttpClient::set_timeout_ms(int timeout_ms) {
    // Every fetch must end, so there is no "wait for ever".
    impl_->timeout_ms = std::max(1, timeout_ms);
}

int HttpClient::timeout_ms() const { return impl_->timeout_ms; }

long HttpClient::connections_opened() const { return impl_->connections_opened; }

TextResult HttpClient::get_text(const QString& url, const HeaderFields& headers) {
    TextResult result;
    Transfer t;
    t.text = &result.body;
    const Impl::Outcome out = impl_->run(url, headers, t);
    result.status = out.status;
    result.http_status = out.http_status;
    result.error = out.error;
    // A half-received body is of no use to anyone.
    if (result.status != FetchStatus::Ok) result.body.clear();
    return result;
}

FileResult HttpClient::fetch_to_file(const QString& url, const QString& path,
                                     const HeaderFields& headers) {
    FileResult result;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return result;
    }
    Transfer t;
    t.file = &file;
    t.block.reserve(kFileBlock + CURL_MAX_WRITE_SIZE);
    const Impl::Outcome out = impl_->run(url, headers, t);
    result.status = out.status;
    result.http_status = out.http_status;
    result.error = out.error;

    if (result.status == FetchStatus::Ok) {
        // An error page with an empty body never reaches the write callback.
        if (result.http_status >= 400) {
            result.status = FetchStatus::Failed;
            result.error = QStringLiteral("HTTP status %1").arg(result.http_status);
        } else if (!t.flush_block() || !file.flush()) {
            result.status = FetchStatus::Failed;
            result.error = QStringLiteral("Failed writing %1: %2").arg(path, file.errorString());
        }
    }
    file.close();
    if (result.status == FetchStatus::Ok && file.error() != QFileDevice::NoError) {
        result.status = FetchStatus::Failed;
        result.error = QStringLiteral("Failed writing %1: %2").arg(path, file.errorString());
    }
    // The file holds the whole body or nothing: no error pages, no partial segments.
    if (result.status != FetchStatus::Ok) file.remove();
    return result;
}

}  // namespace net
