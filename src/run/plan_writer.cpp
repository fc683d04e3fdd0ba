#include "run/plan_writer.h"

#include <utility>

namespace {

std::function<void()> plan_write_observer;

}  // namespace

void set_plan_write_observer(std::function<void()> observer) {
    plan_write_observer = std::move(observer);
}

void PlanWriter::write(const RunPlan& plan) {
    LatestWriter::write([plan](const QString& path, Failure* why) {
        if (plan_write_observer) plan_write_observer();
        return plan.save(path, why);
    });
}
