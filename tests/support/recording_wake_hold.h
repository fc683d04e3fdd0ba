#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "desktop/wake_hold.h"

// What a window asked of its hold on sleeping: "hold" when it took it, "release" when it let it
// go (a hold asked for again while held, or a release while free, changes nothing and is not
// written down), and what on_event saw at each.
struct WakeLog {
    QStringList events;
    bool held = false;
    QString why;
    bool on_battery = false;
    std::function<void(const QString& event)> on_event;
};

// Put in place of the system's with MyWindow::set_wake_hold; the log outlives the window.
class RecordingWakeHold : public WakeHold {
public:
    explicit RecordingWakeHold(std::shared_ptr<WakeLog> log) : log_(std::move(log)) {}

    void hold(const QString& why) override {
        if (log_->held) return;
        log_->held = true;
        log_->why = why;
        note(QStringLiteral("hold"));
    }
    void release() override {
        if (!log_->held) return;
        log_->held = false;
        note(QStringLiteral("release"));
    }
    bool on_battery() override { return log_->on_battery; }

private:
    void note(const QString& event) {
        log_->events << event;
        if (log_->on_event) log_->on_event(event);
    }

    std::shared_ptr<WakeLog> log_;
};
