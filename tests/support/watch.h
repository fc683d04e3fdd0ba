#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Runs action once, as soon as condition holds, from whatever event loop is running; looks every
// few milliseconds.
class Watch : public QObject {
public:
    Watch(std::function<bool()> condition, std::function<void()> action) {
        connect(&timer_, &QTimer::timeout, this, [this, condition, action] {
            if (!condition()) return;
            timer_.stop();
            action();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};
