#include "media/media_timeline.h"

#include <algorithm>
#include <limits>
#include <utility>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
// A step back in a stream's timestamps of at least this much starts its media over; a smaller
// one (a repeated timestamp where a clip was looped, say) is moved just past the packet before,
// as the muxer takes only increasing timestamps.
constexpr int64_t kStartOverMicroseconds = AV_TIME_BASE;
// A step forward of more than this between two packets of a stream is no pause in its media but
// timestamps that start anew elsewhere: the media goes on where it was, as after a step back.
constexpr int64_t kJumpAheadMicroseconds = 60 * int64_t(AV_TIME_BASE);
// Packets held at most while the streams start over one after the other: seconds of media.
constexpr size_t kMaxHeldPackets = 500;

}  // namespace

MediaTimeline::MediaTimeline(std::vector<AVRational> time_bases) {
    for (const AVRational base : time_bases) {
        Stream stream;
        stream.base = base;
        streams_.push_back(stream);
    }
}

void MediaTimeline::start_section(int64_t section_start) {
    section_start_ = section_start;
    epoch_starts_.assign(1, end_);
    for (Stream& stream : streams_) {
        stream.epoch = 0;
        stream.active = false;
    }
}

int64_t MediaTimeline::offset(const Stream& stream) const {
    return av_rescale_q(*epoch_starts_.at(static_cast<size_t>(stream.epoch)) - section_start_,
                        kMicroseconds, stream.base);
}

bool MediaTimeline::starts_anew(const Stream& stream, int64_t dts) {
    return dts <=
               stream.last_dts - av_rescale_q(kStartOverMicroseconds, kMicroseconds, stream.base) ||
           dts > stream.last_dts + av_rescale_q(kJumpAheadMicroseconds, kMicroseconds, stream.base);
}

void MediaTimeline::place(Packet packet, std::vector<Packet>& ready) {
    Stream& stream = streams_.at(static_cast<size_t>(packet->stream_index));
    stream.active = true;
    if (epoch_starts_.at(static_cast<size_t>(stream.epoch)) && stream.last_dts != AV_NOPTS_VALUE &&
        starts_anew(stream, packet->dts + offset(stream))) {
        // Where it goes on is settled once every stream has started over too, so that it
        // follows all the media before and the streams stay in step.
        ++stream.epoch;
        if (epoch_starts_.size() <= static_cast<size_t>(stream.epoch)) {
            epoch_starts_.emplace_back();
        }
    }
    if (!epoch_starts_.at(static_cast<size_t>(stream.epoch))) {
        held_.push_back(std::move(packet));
        const int newest = static_cast<int>(epoch_starts_.size()) - 1;
        const bool all_started_over =
            std::all_of(streams_.begin(), streams_.end(),
                        [newest](const Stream& s) { return !s.active || s.epoch == newest; });
        if (all_started_over || held_.size() >= kMaxHeldPackets) settle(ready);
        return;
    }

    const int64_t shift_by = offset(stream);
    packet->dts += shift_by;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift_by;
    if (stream.last_dts != AV_NOPTS_VALUE && packet->dts <= stream.last_dts) {
        packet->dts = stream.last_dts + 1;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::max(packet->pts, packet->dts);
    }
    stream.last_dts = packet->dts;
    const int64_t last =
        packet->pts != AV_NOPTS_VALUE ? std::max(packet->pts, packet->dts) : packet->dts;
    end_ = std::max(end_, av_rescale_q(last + packet->duration, stream.base, kMicroseconds));
    ready.push_back(std::move(packet));
}

void MediaTimeline::end_section(std::vector<Packet>& ready) {
    if (!held_.empty()) settle(ready);
}

void MediaTimeline::settle(std::vector<Packet>& ready) {
    // The new epoch starts where all the media placed so far ends, with its earliest packet.
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const Packet& packet : held_) {
        const AVRational base = streams_.at(static_cast<size_t>(packet->stream_index)).base;
        earliest = std::min(earliest, av_rescale_q(packet->dts, base, kMicroseconds));
    }
    epoch_starts_.back() = end_ - (earliest - section_start_);
    std::vector<Packet> packets = std::move(held_);
    held_.clear();
    for (Packet& packet : packets) place(std::move(packet), ready);
}
