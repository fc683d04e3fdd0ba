#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "media/media_timeline.h"

struct AVFormatContext;

// Reads an input's packets ahead on a thread of its own, a few at a time, so that demuxing
// (which parses every byte of the media) overlaps the muxing and writing of the packets before.
// The input is the reader's alone until it is destroyed.
class PacketReader {
public:
    explicit PacketReader(AVFormatContext* input);
    // Stops reading ahead; returns once the thread is done with the input.
    ~PacketReader();

    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // The next packet in the input's order; empty at the end or when the input could not be
    // read, failure() then says why (empty at the end).
    Packet next();
    QString failure() const { return failure_; }

private:
    void read_ahead();

    AVFormatContext* const input_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Packet> packets_;
    bool ended_ = false;
    bool cancelled_ = false;
    QString failure_;
    std::thread thread_;
};
