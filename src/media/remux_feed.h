#pragma once

#include <QSet>
#include <QString>
#include <condition_variable>
#include <mutex>

// What a remux that runs while the segments arrive learns from the thread that fetches them:
// which files are whole, when the video may be put in place, and when to give up. Every call
// may come from any thread; the waits are the remux's.
class RemuxFeed {
public:
    void arrived(const QString& file);
    // The video may go in place once it is written.
    void place();
    // Ends every wait, now and later, with false.
    void abandon();
    bool abandoned() const;

    // Blocks until file has arrived (true) or the feed is abandoned (false).
    bool wait_for(const QString& file);
    // Blocks until place() (true) or abandon() (false).
    bool wait_to_place();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QSet<QString> arrived_;
    bool placing_ = false;
    bool abandoned_ = false;
};
