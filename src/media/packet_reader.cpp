#include "media/packet_reader.h"

#include "media/media_errors.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Seconds of media at most: enough to keep both threads busy, little memory.
constexpr size_t kPacketsAhead = 64;

}  // namespace

PacketReader::PacketReader(AVFormatContext* input)
    : input_(input), thread_(&PacketReader::read_ahead, this) {}

PacketReader::~PacketReader() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

Packet PacketReader::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !packets_.empty() || ended_; });
    if (packets_.empty()) return Packet();
    Packet packet = std::move(packets_.front());
    packets_.pop_front();
    changed_.notify_all();
    return packet;
}

void PacketReader::read_ahead() {
    for (;;) {
        Packet packet(av_packet_alloc());
        const int got = packet ? av_read_frame(input_, packet.get()) : AVERROR(ENOMEM);
        std::unique_lock<std::mutex> lock(mutex_);
        if (got < 0) {
            // The library's words are kept per thread: they are taken here, where it spoke.
            if (got != AVERROR_EOF) failure_ = media_error_text(got);
            ended_ = true;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [this] { return packets_.size() < kPacketsAhead || cancelled_; });
        if (cancelled_) return;
        packets_.push_back(std::move(packet));
        changed_.notify_all();
    }
}
