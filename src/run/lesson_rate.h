#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The speed of one lesson's download over its last few seconds, and the time it still needs.
class LessonRate {
public:
    // bytes received in all by elapsed_ms after the lesson started.
    void add(qint64 elapsed_ms, qint64 bytes);
    std::optional<double> bytes_per_second() const;
    // From the bytes the arrived segments took, for the segments still to come.
    std::optional<qint64> seconds_left(int segments_arrived, int segments) const;

    // "1.5 MB/s 剩余 0:42"; what is not known yet shows as dashes.
    QString text(int segments_arrived, int segments) const;

private:
    QList<QPair<qint64, qint64>> samples_;  // (elapsed ms, bytes), oldest first
};

QString speed_text(std::optional<double> bytes_per_second);
// "剩余 0:42", or "剩余 --:--" while not known.
QString time_left_text(std::optional<qint64> seconds);
// The same without the word: "0:42", "1:02:03" or "--:--".
QString clock_left_text(std::optional<qint64> seconds);
