#include "net/transfer_thread.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "net/speed_budget.h"
#include "net/system_proxy.h"
#include "net/transfer.h"

namespace net {

namespace {

// The longest the thread sleeps between looks at idle time-outs and the command queue.
constexpr long long kPollSliceMs = 50;
// How often transfers paused by the speed limit look for more budget.
constexpr long long kPaceSliceMs = 5;

void init_curl_once() {
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct TransferThread::Impl {
    struct Pending {
        Id id;
        FetchRequest request;
        Done done;
    };
    struct Running {
        std::unique_ptr<Transfer> transfer;
        Done done;
    };

    CURLM* multi = nullptr;
    std::thread thread;
    std::atomic<long> connections_opened{0};
    SystemProxies system_proxies;
    std::atomic<qint64> speed_limit{0};

    // Shared with the callers' threads.
    std::mutex mutex;
    bool stopping = false;
    Id next_id = 1;
    std::vector<Pending> to_start;
    std::vector<Id> to_cancel;

    // The transfer thread's own.
    std::map<Id, Running> running;
    SpeedBudget budget;
    qint64 budget_limit = 0;

    Impl() {
        init_curl_once();
        multi = curl_multi_init();
        // A transfer never becomes a stream of a busy HTTP/2 connection: CDNs cap each TCP
        // connection, so streams of one would share one connection's speed. Idle connections
        // are still reused, and HTTP/2 is still spoken on each.
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
        thread = std::thread([this] { loop(); });
    }

    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
    }

    void wake() { curl_multi_wakeup(multi); }

    // Takes the transfer out of the multi handle (which aborts it if unfinished; finished
    // connections stay in the pool), lets how() give its result and reports it.
    template <typename How>
    void complete(std::map<Id, Running>::iterator it, How how) {
        const Id id = it->first;
        Running entry = std::move(it->second);
        running.erase(it);
        curl_multi_remove_handle(multi, entry.transfer->easy());
        FetchResult result = how(*entry.transfer);
        connections_opened += entry.transfer->connections_opened();
        entry.transfer.reset();
        entry.done(id, std::move(result));
    }

    static FetchResult cancelled(Transfer& t) { return t.finish_cancelled(); }
    static FetchResult timed_out(Transfer& t) { return t.finish_timed_out(); }

    // Takes the callers' commands; false once the thread is to stop.
    bool take_commands() {
        std::vector<Pending> starting;
        std::vector<Id> cancelling;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            starting.swap(to_start);
            cancelling.swap(to_cancel);
            stop = stopping;
        }
        for (Pending& pending : starting) {
            FetchResult refused;
            std::unique_ptr<Transfer> transfer =
                Transfer::create(std::move(pending.request), &refused);
            if (!transfer) {
                pending.done(pending.id, std::move(refused));
                continue;
            }
            transfer->restart_idle_clock();
            transfer->set_budget(&budget);
            curl_easy_setopt(transfer->easy(), CURLOPT_PRIVATE,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(pending.id)));
            curl_multi_add_handle(multi, transfer->easy());
            running.emplace(pending.id, Running{std::move(transfer), std::move(pending.done)});
        }
        for (Id id : cancelling) {
            if (auto it = running.find(id); it != running.end()) complete(it, cancelled);
        }
        return !stop;
    }

    // Refills the speed budget and lets the transfers that waited for it go on.
    void pace() {
        const auto now = Transfer::Clock::now();
        const qint64 limit = speed_limit;
        if (limit != budget_limit) {
            budget.set_limit(limit, now);
            budget_limit = limit;
        }
        budget.refill(now);
        for (auto& item : running) {
            if (!budget.has_some()) break;
            if (item.second.transfer->paused()) item.second.transfer->resume();
        }
    }

    bool any_paused() const {
        return std::any_of(running.begin(), running.end(),
                           [](const auto& item) { return item.second.transfer->paused(); });
    }

    void loop() {
        while (take_commands()) {
            pace();
            int still_running = 0;
            curl_multi_perform(multi, &still_running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                void* id = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &id);
                const CURLcode code = msg->data.result;
                const auto it = running.find(static_cast<Id>(reinterpret_cast<std::uintptr_t>(id)));
                if (it != running.end())
                    complete(it, [code](Transfer& t) { return t.finish(code); });
            }
            // Idle time-outs, and how long the thread may sleep before the next one is due.
            const auto now = Transfer::Clock::now();
            // Paused transfers wait for the budget, not for their servers.
            long long wait = any_paused() ? kPaceSliceMs : kPollSliceMs;
            for (auto it = running.begin(); it != running.end();) {
                if (it->second.transfer->paused()) {
                    ++it;
                    continue;
                }
                const long long left =
                    it->second.transfer->timeout_ms() - it->second.transfer->idle_ms(now);
                if (left <= 0) {
                    complete(it++, timed_out);
                } else {
                    wait = std::min(wait, left);
                    ++it;
                }
            }
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(1LL, wait)), nullptr);
        }
        while (!running.empty()) complete(running.begin(), cancelled);
    }
};

TransferThread::TransferThread() : impl_(std::make_unique<Impl>()) {}

TransferThread::~TransferThread() = default;

TransferThread::Id TransferThread::start(FetchRequest request, Done done) {
    // On the caller's thread: the system may be slow to say.
    request.proxy = impl_->system_proxies.resolve(request.proxy, request.url);
    Id id = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        id = impl_->next_id++;
        impl_->to_start.push_back({id, std::move(request), std::move(done)});
    }
    impl_->wake();
    return id;
}

void TransferThread::set_speed_limit(qint64 bytes_per_second) {
    impl_->speed_limit = std::max<qint64>(0, bytes_per_second);
    impl_->wake();
}

void TransferThread::cancel(Id id) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->to_cancel.push_back(id);
    }
    impl_->wake();
}

long TransferThread::connections_opened() const { return impl_->connections_opened; }

}  // namespace net
