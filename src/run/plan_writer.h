#pragma once

#include <functional>

#include "run/latest_writer.h"
#include "run/run_plan.h"

// Keeps a run's plan file up to date from a thread of its own (LatestWriter), so that the window
// waits for no write while the run goes on, however many lessons the plan holds. Each plan
// replaces the file whole or leaves the one before (RunPlan::save).
class PlanWriter : public LatestWriter {
public:
    using LatestWriter::LatestWriter;

    void write(const RunPlan& plan);
};

// For tests: called on the thread that writes each plan, before it is written. Set only while no
// plan is being written; an empty function removes it.
void set_plan_write_observer(std::function<void()> observer);
