#pragma once

#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <vector>

struct AVIOContext;
class RemuxFeed;

// A run of segment files read by libavformat as one stream, in order, straight from the files:
// the video is then written once, never joined on disk first. Seeking spans the files.
// With a feed, the files are read as they arrive: a read past the files whole so far waits for
// the next, and the stream's size is unknown until the last has arrived.
class SegmentSource {
public:
    explicit SegmentSource(QStringList files, RemuxFeed* feed = nullptr);
    ~SegmentSource();
    SegmentSource(const SegmentSource&) = delete;
    SegmentSource& operator=(const SegmentSource&) = delete;

    // False when a file is missing; context() is then null.
    bool open();
    AVIOContext* context() const { return io_; }
    const QStringList& files() const { return files_; }
    // The file that holds the byte at position of the stream; from any thread.
    int file_at(qint64 position) const;
    // Asked of each file as it arrives, from the first not yet read on (a fed source only):
    // empty, or why the file cannot go into the video, which ends the stream there (problem()).
    void check_each_file(std::function<QString(int index)> check);
    QString problem() const { return problem_; }
    // How many times the sources of this process have opened a segment file to read it: a pass
    // over a run opens each of its files at least once.
    static qint64 files_opened();

private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    int read_into(uint8_t* buffer, int size);
    int64_t seek_to(qint64 position);
    bool open_file(int index);
    // Waits for the next file of a fed source and counts its bytes in; false when it cannot be.
    bool take_next_file();
    bool add_file(const QString& file);

    QStringList files_;
    RemuxFeed* const feed_;
    std::function<QString(int)> check_;
    QString problem_;
    mutable std::mutex starts_mutex_;  // file_at comes from another thread while files arrive
    std::vector<qint64> starts_;       // where each file known so far begins in the stream
    qint64 size_ = 0;
    int index_ = -1;  // the file open in current_
    QFile current_;
    qint64 position_ = 0;
    AVIOContext* io_ = nullptr;
};
