#pragma once

#include <curl/curl.h>

#include <QFile>
#include <chrono>
#include <memory>

#include "net/fetch_types.h"
#include "net/sha256.h"
#include "net/speed_budget.h"

namespace net {

// One fetch on an easy handle of its own: the options it goes out with, where its body goes,
// and how it ended. Lives on the transfer thread.
class Transfer {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing, with the failure and its reason in *refused, when the request cannot go out at
    // all: an address that is not http or https, a header field that could smuggle lines, a
    // file that cannot be created.
    static std::unique_ptr<Transfer> create(FetchRequest request, FetchResult* refused);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    int timeout_ms() const { return request_.timeout_ms; }
    // Milliseconds without a sign of life: no connection made, no header or body byte.
    long long idle_ms(Clock::time_point now) const;
    void restart_idle_clock() { last_activity_ = Clock::now(); }

    // Body bytes are taken only while budget has some; otherwise the transfer pauses until
    // resume(). Nothing: no limit.
    void set_budget(SpeedBudget* budget) { budget_ = budget; }
    bool paused() const { return paused_; }
    void resume();

    // New connections this transfer opened; reused ones do not count.
    long connections_opened() const;

    // The result once libcurl reports the transfer done with code, or when it is ended early.
    // A file fetch that did not succeed leaves no file behind.
    FetchResult finish(CURLcode code);
    FetchResult finish_timed_out();
    FetchResult finish_cancelled();

private:
    explicit Transfer(FetchRequest request);
    bool configure(FetchResult* refused);

    static size_t on_body(char* data, size_t size, size_t count, void* user);
    static size_t on_header(char* data, size_t size, size_t count, void* user);
    static int on_connected(void* user, char*, char*, int, int);

    // Judges the response by its status, type and range before its body is taken; false (with
    // the failure noted) when the body is not to be taken.
    bool check_response();
    // Takes body bytes as they arrive: cuts out the range asked for, filters, and keeps them.
    bool take(const char* data, size_t size);
    bool keep(const char* data, qint64 size);
    bool store(const char* data, qint64 size);
    bool flush_block();
    bool success_only() const { return file_.isOpen() || request_.success_only; }
    // Why the body could not be written: a full disk, or the file refusing it.
    FetchFailure write_failure_kind() const;
    QString write_failure() const;
    // A range answer (206) must be for the range asked for.
    bool answers_range() const;
    // Notes why the transfer fails; the first reason noted is the one reported. Returns false,
    // for the callbacks to end the transfer with.
    bool note(FetchFailure failure, const QString& error);
    // Notes the proxy's part in a transfer that libcurl ended with code; true when it was the
    // proxy's doing.
    bool note_proxy_failure(CURLcode code);
    bool note_proxy_password(long status);
    // The checks that need the whole body, once it is in.
    FetchFailure check_whole_body(QString* error);
    FetchResult end(FetchFailure failure, const QString& error);
    QString curl_error(CURLcode code) const;

    FetchRequest request_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    QByteArray address_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    Clock::time_point last_activity_ = Clock::now();
    bool connected_ = false;  // a connection stood for this transfer at some point
    bool timed_out_ = false;
    SpeedBudget* budget_ = nullptr;
    bool paused_ = false;

    FetchFailure failure_ = FetchFailure::None;
    QString failure_error_;

    QByteArray body_;  // memory fetches
    std::unique_ptr<BodyFilter> filter_;

    QByteArray content_range_;  // of the latest response's header
    QByteArray retry_after_;    // of the latest response's header
    bool response_checked_ = false;
    qint64 skip_ = 0;        // bytes still to drop before the range, when the whole came
    qint64 range_left_ = 0;  // bytes of the range still to come
    bool range_done_ = false;

    qint64 stored_ = 0;  // bytes kept, in memory or in the file
    QByteArray head_;    // the first bytes kept, for the media check
    Sha256 digest_;      // of the bytes kept
    QFile file_;         // file fetches
    QByteArray block_;
    QString write_error_;
    bool write_out_of_space_ = false;
};

}  // namespace net
