#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "run/lesson_batch.h"

class DownloadList;
class QSystemTrayIcon;
class QWidget;

// How a run shows itself when the window is out of sight: the title shows its progress
// ("37% 第3/8课 - <title>", or "37% 第3课，已读取2/40天 - <title>" while a run of days has days
// to read), so does the task bar button on Windows, and a run that ends while the
// window is not the active one asks for attention and, where the desktop has a tray, shows a
// notice with its summary.
class RunNotice : public QObject {
    Q_OBJECT

public:
    // What the end of a run does outside the window; tests record it instead.
    using Notifier = std::function<void(const QString& title, const QString& text)>;

    RunNotice(QWidget* window, DownloadList& list);

    void follow(LessonBatch* batch);
    void set_notifier(Notifier notifier) { notifier_ = std::move(notifier); }

private:
    void show_progress();
    void on_finished();
    void notify(const QString& title, const QString& text);

    QWidget* window_;
    DownloadList& list_;
    const QString title_;
    QPointer<LessonBatch> batch_;
    Notifier notifier_;
    QSystemTrayIcon* tray_ = nullptr;
};
