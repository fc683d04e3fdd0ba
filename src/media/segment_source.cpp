#include "media/segment_source.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <utility>

#include "media/remux_feed.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Large enough that reading costs few calls; the demuxers read through it in small pieces.
constexpr int kBufferSize = 1 << 18;

std::atomic<qint64> files_opened_count{0};

}  // namespace

SegmentSource::SegmentSource(QStringList files, RemuxFeed* feed)
    : files_(std::move(files)), feed_(feed) {}

SegmentSource::~SegmentSource() {
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
}

bool SegmentSource::open() {
    starts_.reserve(static_cast<size_t>(files_.size()));
    if (!feed_) {
        for (const QString& file : files_) {
            if (!add_file(file)) return false;
        }
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &SegmentSource::read, nullptr,
                             &SegmentSource::seek);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    return true;
}

bool SegmentSource::add_file(const QString& file) {
    const QFileInfo info(file);
    if (!info.isFile()) return false;
    const std::lock_guard<std::mutex> lock(starts_mutex_);
    starts_.push_back(size_);
    size_ += info.size();
    return true;
}

bool SegmentSource::take_next_file() {
    const int index = static_cast<int>(starts_.size());
    if (!feed_ || index == files_.size() || !feed_->wait_for(files_.at(index))) return false;
    if (check_) problem_ = check_(index);
    return problem_.isEmpty() && add_file(files_.at(index));
}

void SegmentSource::check_each_file(std::function<QString(int)> check) {
    for (int i = 0; i < static_cast<int>(starts_.size()) && problem_.isEmpty(); ++i) {
        problem_ = check(i);
    }
    check_ = std::move(check);
}

int SegmentSource::read(void* opaque, uint8_t* buffer, int size) {
    return static_cast<SegmentSource*>(opaque)->read_into(buffer, size);
}

int64_t SegmentSource::seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<SegmentSource*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A fed stream's size is known once its last file has arrived: the MPEG-TS demuxer,
            // told none, does not look for the last timestamps at its end.
            if (source->starts_.size() < static_cast<size_t>(source->files_.size()))
                return AVERROR(ENOSYS);
            return source->size_;
        case SEEK_SET:
            return source->seek_to(offset);
        case SEEK_CUR:
            return source->seek_to(source->position_ + offset);
        case SEEK_END:
            return source->seek_to(source->size_ + offset);
        default:
            return AVERROR(EINVAL);
    }
}

int SegmentSource::file_at(qint64 position) const {
    const std::lock_guard<std::mutex> lock(starts_mutex_);
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), position) -
                            starts_.begin() - 1);
}

int SegmentSource::read_into(uint8_t* buffer, int size) {
    while (position_ >= size_ && starts_.size() < static_cast<size_t>(files_.size())) {
        if (!take_next_file()) return problem_.isEmpty() ? AVERROR_EXIT : AVERROR_INVALIDDATA;
    }
    if (position_ < size_) {
        const int file = file_at(position_);
        if (file != index_ && !open_file(file)) return AVERROR(EIO);
        const qint64 within = position_ - starts_[static_cast<size_t>(file)];
        if (current_.pos() != within && !current_.seek(within)) return AVERROR(EIO);
        const qint64 got = current_.read(reinterpret_cast<char*>(buffer), size);
        // Nothing read: the file has shrunk since the run was opened.
        if (got <= 0) return AVERROR(EIO);
        position_ += got;
        return static_cast<int>(got);
    }
    return AVERROR_EOF;
}

int64_t SegmentSource::seek_to(qint64 position) {
    while (position > size_ && starts_.size() < static_cast<size_t>(files_.size())) {
        if (!take_next_file()) return AVERROR(EIO);
    }
    if (position < 0 || position > size_) return AVERROR(EINVAL);
    position_ = position;
    return position_;
}

qint64 SegmentSource::files_opened() { return files_opened_count; }

bool SegmentSource::open_file(int index) {
    ++files_opened_count;
    current_.close();
    current_.setFileName(files_.at(index));
    index_ = current_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? index : -1;
    return index_ == index;
}
