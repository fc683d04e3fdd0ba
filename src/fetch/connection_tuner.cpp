#include "fetch/connection_tuner.h"

#include <algorithm>
#include <cmath>

namespace {

// A tally of fewer answers says too little to compare with.
constexpr double kMeasuredAnswers = 4;
// Resets come now and then at any count: one alone says nothing.
constexpr double kResetsToJudge = 2;
// Past this many answers, a tally halves: what is older counts for less.
constexpr double kTallyMemory = 400;
// Clearly above: more than twice the other share and this much more.
constexpr double kShareMargin = 0.02;

bool clearly_above(double share, double other) { return share > 2 * other + kShareMargin; }

}  // namespace

bool ConnectionTuner::Tally::measured() const { return answers >= kMeasuredAnswers; }

void ConnectionTuner::Tally::add(bool trouble) {
    answers += 1;
    if (trouble) troubles += 1;
    if (answers > kTallyMemory) {
        answers /= 2;
        troubles /= 2;
    }
}

ConnectionTuner::ConnectionTuner(int start, int most, qint64 now_ms, Growth growth)
    : count_(std::max(1, start)),
      most_(std::max(count_, most)),
      doubling_(growth == Growth::Doubling) {
    tallies_.resize(static_cast<std::size_t>(most_) + 1);
    measure_from(now_ms);
}

void ConnectionTuner::measure_from(qint64 now_ms) {
    measure_from_ms_ = now_ms;
    measured_at_ms_ = -1;
}

void ConnectionTuner::change_to(int count, qint64 now_ms) {
    count_ = count;
    measure_from(now_ms + kSettleMs);
}

void ConnectionTuner::settle_at(int count, qint64 now_ms) {
    settled_ = count;
    if (count != count_) change_to(count, now_ms);
}

void ConnectionTuner::end_trial() {
    trial_ = Trial::None;
    second_look_ = false;
}

bool ConnectionTuner::sample(qint64 now_ms, qint64 bytes, bool busy, bool fetch_ended) {
    if (!busy) {
        // A step on trial cannot be judged on a lesson that left connections idle.
        measure_from(now_ms);
        return false;
    }
    if (now_ms < measure_from_ms_) return false;
    if (measured_at_ms_ < 0) {
        if (fetch_ended || now_ms - measure_from_ms_ >= kWindowMs / 4) {
            measured_at_ms_ = now_ms;
            measured_bytes_ = bytes;
        }
        return false;
    }
    const qint64 elapsed = now_ms - measured_at_ms_;
    if (elapsed < (fetch_ended ? kWindowMs : kLongWindowMs)) return false;
    const double rate = static_cast<double>(bytes - measured_bytes_) / static_cast<double>(elapsed);
    return decide(now_ms, rate);
}

bool ConnectionTuner::decide(qint64 now_ms, double rate) {
    switch (trial_) {
        case Trial::Up:
            if (judge_up(now_ms, rate)) return true;
            if (trial_ != Trial::None) return false;
            break;
        case Trial::Down:
            return judge_down(now_ms, rate);
        case Trial::None:
            break;
    }
    // While the speed limit binds, another connection would only share the same bytes.
    const bool limit_binds = limit_per_ms_ > 0 && rate >= limit_per_ms_ * kBindingShare;
    if (now_ms < hold_until_ms_ || rate <= 0 || limit_binds) {
        measure_from(now_ms);
        return false;
    }
    // After a step up that fell short, the next try after the hold is a step down.
    if (explore_down_ && count_ > 1) {
        explore_down_ = false;
        trial_ = Trial::Down;
        rate_before_ = rate;
        change_to(count_ - 1, now_ms);
        return true;
    }
    if (count_ >= most_) {
        measure_from(now_ms);
        return false;
    }
    trial_ = Trial::Up;
    rate_before_ = rate;
    step_from_ = count_;
    change_to(doubling_ ? std::min(count_ * 2, most_) : count_ + 1, now_ms);
    return true;
}

bool ConnectionTuner::judge_up(qint64 now_ms, double rate) {
    const int added = count_ - step_from_;
    const double average = rate_before_ / step_from_;
    // What each added connection brought, in average connections of the count before.
    const double brought = (rate - rate_before_) / (added * average);
    const bool whole = doubling_ && brought >= kDoublingShare;
    if (whole || (added == 1 && rate > 0 && brought >= kGrowthShare)) {
        if (!whole) doubling_ = false;
        end_trial();
        settled_ = count_;
        return false;
    }
    // One window can fall short by chance; a second one decides.
    if (!second_look_) {
        second_look_ = true;
        measure_from(now_ms);
        return false;
    }
    end_trial();
    doubling_ = false;
    if (added > 1) {
        // The connections a doubling's gain is worth stay (rounded: two measurements of one
        // count differ by a few per cent); the next step is of one, at once.
        const double worth = std::round(std::max(0.0, brought) * added);
        settle_at(step_from_ + std::min(static_cast<int>(worth), added - 1), now_ms);
        return true;
    }
    hold_until_ms_ = now_ms + kHoldMs;
    // Above a knee, the count before may be too many as well: tried once the hold is over.
    explore_down_ = true;
    settle_at(step_from_, now_ms);
    return true;
}

bool ConnectionTuner::judge_down(qint64 now_ms, double rate) {
    end_trial();
    // The connection taken away brought less than an added one must.
    const double enough = rate_before_ * (1 - kGrowthShare / (count_ + 1));
    if (rate > 0 && rate >= enough) {
        settled_ = count_;
        if (count_ == 1) {
            measure_from(now_ms);
            return false;
        }
        trial_ = Trial::Down;
        rate_before_ = rate;
        change_to(count_ - 1, now_ms);
        return true;
    }
    // A step down that costs is undone at once: one window is enough to go back.
    hold_until_ms_ = now_ms + kHoldMs;
    settle_at(count_ + 1, now_ms);
    return true;
}

void ConnectionTuner::set_speed_limit(qint64 bytes_per_second) {
    limit_per_ms_ = static_cast<double>(std::max<qint64>(0, bytes_per_second)) / 1000.0;
}

bool ConnectionTuner::pushed_back(qint64 now_ms, int epoch) {
    if (epoch != epoch_) return false;
    pushback_until_ms_ = now_ms + kPushbackHoldMs;
    return step_down(now_ms, kPushbackHoldMs);
}

bool ConnectionTuner::step_down(qint64 now_ms, qint64 hold_ms) {
    ++epoch_;
    end_trial();
    explore_down_ = false;
    hold_until_ms_ = std::max(hold_until_ms_, now_ms + hold_ms);
    doubling_ = false;
    if (count_ == 1) {
        settled_ = 1;
        measure_from(now_ms);
        return false;
    }
    settle_at(count_ - 1, now_ms);
    return true;
}

const ConnectionTuner::Tally* ConnectionTuner::tally_at(int count) const {
    if (count < 1 || count > most_) return nullptr;
    const Tally& tally = tallies_[static_cast<std::size_t>(count)];
    return tally.measured() ? &tally : nullptr;
}

bool ConnectionTuner::troubles_rise(qint64 now_ms, FetchTrouble trouble) const {
    const Tally& tally = tallies_[static_cast<std::size_t>(count_)];
    if (trouble == FetchTrouble::Reset && tally.troubles < kResetsToJudge) return false;
    const double here = tally.share();
    bool compared = false;
    for (int fewer = count_ - 1; fewer >= 1; --fewer) {
        const Tally* below = tally_at(fewer);
        if (!below) continue;
        if (clearly_above(here, below->share())) return true;
        compared = true;
    }
    if (compared) return false;
    if (const Tally* more = tally_at(count_ + 1)) return clearly_above(more->share(), here);
    // Once pushed back, the count goes lower on evidence only: a server that refuses in bursts,
    // whatever the count, would take every connection but one away.
    return trouble == FetchTrouble::Refused && now_ms >= pushback_until_ms_;
}

bool ConnectionTuner::answered(qint64 now_ms, int epoch, FetchTrouble trouble) {
    tallies_[static_cast<std::size_t>(count_)].add(trouble != FetchTrouble::None);
    if (trouble == FetchTrouble::None || epoch != epoch_ || !troubles_rise(now_ms, trouble)) {
        return false;
    }
    // A refusal says the server takes no more; resets, that come and go, hold for a step's while.
    if (trouble == FetchTrouble::Reset) return step_down(now_ms, kHoldMs);
    return pushed_back(now_ms, epoch);
}
