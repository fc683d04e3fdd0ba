#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// Puts the packets of a video's sections, each demuxed on its own, on one continuous time line:
// each section goes on where everything before it ends, and so does a stream that starts over
// within a section (its timestamps step back by a second or more, as at a 33-bit wrap, or jump
// ahead by more than a minute), in step with the others. A smaller step back goes just past the
// stream's packet before, so that timestamps only increase.
class MediaTimeline {
public:
    // The time bases of the output streams, by stream index.
    explicit MediaTimeline(std::vector<AVRational> time_bases);

    // A section begins; section_start is its own first timestamp, in microseconds.
    void start_section(int64_t section_start);
    // Takes a packet of an output stream (stream_index and timestamps already the output
    // stream's) and appends to ready the packets now placed, shifted, in order. A stream that
    // starts over is held until every stream of the section has, or until too much is held.
    void place(Packet packet, std::vector<Packet>& ready);
    // The section ends: places what is still held.
    void end_section(std::vector<Packet>& ready);

private:
    struct Stream {
        AVRational base;
        int64_t last_dts = AV_NOPTS_VALUE;  // of the last packet placed, shifted
        int epoch = 0;                      // how many times it started over in this section
        bool active = false;                // has had packets in this section
    };

    int64_t offset(const Stream& stream) const;
    // Whether a packet at dts (shifted) starts the stream's media over.
    static bool starts_anew(const Stream& stream, int64_t dts);
    void settle(std::vector<Packet>& ready);

    std::vector<Stream> streams_;
    // Where each epoch of the section starts on the time line, in microseconds; the first is
    // where the section before ended. An epoch has none while its packets are held.
    std::vector<std::optional<int64_t>> epoch_starts_;
    std::vector<Packet> held_;   // in the order taken, not shifted
    int64_t section_start_ = 0;  // microseconds
    int64_t end_ = 0;            // the latest end of a packet placed, in microseconds
};
