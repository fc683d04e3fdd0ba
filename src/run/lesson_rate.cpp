#include "run/lesson_rate.h"

namespace {

// Long enough to smooth the bursts of segments arriving, short enough to follow a change.
constexpr qint64 kWindowMs = 3000;

}  // namespace

void LessonRate::add(qint64 elapsed_ms, qint64 bytes) {
    samples_.append({elapsed_ms, bytes});
    // Keeps one sample at or before the window's start, so the window is always spanned.
    while (samples_.size() > 2 && samples_.at(1).first <= elapsed_ms - kWindowMs) {
        samples_.removeFirst();
    }
}

std::optional<double> LessonRate::bytes_per_second() const {
    if (samples_.size() < 2) return std::nullopt;
    const qint64 ms = samples_.last().first - samples_.first().first;
    if (ms <= 0) return std::nullopt;
    return double(samples_.last().second - samples_.first().second) * 1000.0 / double(ms);
}

std::optional<qint64> LessonRate::seconds_left(int segments_arrived, int segments) const {
    const std::optional<double> speed = bytes_per_second();
    if (!speed || *speed <= 0 || segments_arrived <= 0 || samples_.isEmpty()) return std::nullopt;
    const double per_segment = double(samples_.last().second) / segments_arrived;
    const double bytes_left = per_segment * (segments - segments_arrived);
    return qMax<qint64>(0, qint64(bytes_left / *speed + 0.5));
}

QString LessonRate::text(int segments_arrived, int segments) const {
    return speed_text(bytes_per_second()) + QLatin1Char(' ') +
           time_left_text(seconds_left(segments_arrived, segments));
}

QString speed_text(std::optional<double> bytes_per_second) {
    if (!bytes_per_second) return QStringLiteral("-- KB/s");
    const double speed = qMax(0.0, *bytes_per_second);
    if (speed < 1024.0 * 1024.0) return QStringLiteral("%1 KB/s").arg(speed / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB/s").arg(speed / (1024.0 * 1024.0), 0, 'f', 1);
}

QString time_left_text(std::optional<qint64> seconds) {
    return QStringLiteral("剩余 ") + clock_left_text(seconds);
}

QString clock_left_text(std::optional<qint64> seconds) {
    if (!seconds) return QStringLiteral("--:--");
    const qint64 s = *seconds;
    if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
