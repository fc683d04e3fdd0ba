#pragma once

#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <vector>

struct AVIOContext;

// A run of segment files read by libavformat as one stream, in order, straight from the files:
// the video is then written once, never joined on disk first. Seeking spans the files.
class SegmentSource {
public:
    explicit SegmentSource(QStringList files);
    ~SegmentSource();
    SegmentSource(const SegmentSource&) = delete;
    SegmentSource& operator=(const SegmentSource&) = delete;

    // False when a file is missing; context() is then null.
    bool open();
    AVIOContext* context() const { return io_; }
    const QStringList& files() const { return files_; }
    // The file that holds the byte at position of the stream.
    int file_at(qint64 position) const;

private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    int read_into(uint8_t* buffer, int size);
    int64_t seek_to(qint64 position);
    bool open_file(int index);

    QStringList files_;
    std::vector<qint64> starts_;  // where each file begins in the stream
    qint64 size_ = 0;
    int index_ = -1;  // the file open in current_
    QFile current_;
    qint64 position_ = 0;
    AVIOContext* io_ = nullptr;
};
