#include "media/segment_source.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Large enough that reading costs few calls; the demuxers read through it in small pieces.
constexpr int kBufferSize = 1 << 18;

}  // namespace

SegmentSource::SegmentSource(QStringList files) : files_(std::move(files)) {}

SegmentSource::~SegmentSource() {
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
}

bool SegmentSource::open() {
    for (const QString& file : files_) {
        const QFileInfo info(file);
        if (!info.isFile()) return false;
        starts_.push_back(size_);
        size_ += info.size();
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &SegmentSource::read, nullptr,
                             &SegmentSource::seek);
    if (!io_) av_free(buffer);
    return io_ != nullptr;
}

int SegmentSource::read(void* opaque, uint8_t* buffer, int size) {
    return static_cast<SegmentSource*>(opaque)->read_into(buffer, size);
}

int64_t SegmentSource::seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<SegmentSource*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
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
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), position) -
                            starts_.begin() - 1);
}

int SegmentSource::read_into(uint8_t* buffer, int size) {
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
    if (position < 0 || position > size_) return AVERROR(EINVAL);
    position_ = position;
    return position_;
}

bool SegmentSource::open_file(int index) {
    current_.close();
    current_.setFileName(files_.at(index));
    index_ = current_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? index : -1;
    return index_ == index;
}
