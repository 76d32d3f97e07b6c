// compiler/compiled_file/progress_report.h
// The progress bar of a long save or load, told only when its step changes.
#pragma once

#include <cstdint>

#include "compiler/progress_window.h"
#include "runtime/vm/program_context.h"

namespace qob::compiled {

// The bar follows a long walk through a file: a loader program's UPDATE
// hears of every step, the bar itself only changes when its step does, so
// the steps between are not reported to it at all. Positions only grow, and
// so does the bar's step with them: where the step next changes is found
// once per step.
class ProgressReport {
public:
    void At(int32_t current, int32_t total) {
        if (!toLoader) {
            if (total == knownTotal && current >= stepFrom && current < stepUntil) return;
            const int32_t step = ComputeProgressStep(current, total);
            knownTotal = total;
            stepFrom = current;
            stepUntil = total > 0 && current >= 0 ? EndOfStep(current, total, step) : current + int64_t{1};
            if (reported && step == lastStep) return;
            reported = true;
            lastStep = step;
        }
        UpdateStatusWindow(nullptr, current, total);
    }

    // For the same total, positions from the last one given up to this one
    // need no call of At: a walk of many small steps tests only this.
    int64_t QuietUntil() const { return toLoader ? INT64_MIN : stepUntil; }

private:
    // The first position after current whose step is not step.
    static int64_t EndOfStep(int32_t current, int32_t total, int32_t step) {
        int64_t same = current;
        int64_t stride = 1;
        int64_t other = same + stride;
        while (other <= INT32_MAX && ComputeProgressStep(static_cast<int32_t>(other), total) == step) {
            same = other;
            stride *= 2;
            other = current + stride;
        }
        if (other > INT32_MAX) return int64_t{INT32_MAX} + 1;
        while (other - same > 1) {
            const int64_t middle = same + (other - same) / 2;
            if (ComputeProgressStep(static_cast<int32_t>(middle), total) == step) same = middle;
            else other = middle;
        }
        return other;
    }

    const bool toLoader = LoaderContext() != nullptr;
    int32_t knownTotal = 0;
    int64_t stepFrom = 0;
    int64_t stepUntil = 0;  // positions in [stepFrom, stepUntil) share the last step computed
    bool reported = false;
    int32_t lastStep = 0;
};

}  // namespace qob::compiled
