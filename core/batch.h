// A batch: the devices on a set of ports found, judged against the package and programmed all at once, each with its
// TFlashResult, as `nerid flash` and the example program run it. Main thread only; the caller has installed the
// interrupt handler (core/interrupt.h) so that Ctrl-C ends the batch instead of the program.
#pragma once

#include "core/flash_result.h"
#include "core/programming.h"
#include "core/search.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TBatchSearch {
    std::vector<TFlashResult> Rows;    // a row per device found, and per named port where none answered
    std::vector<TPortSearch> NoDevice; // every port searched where no device answered, in port order
};

// Searches ports (named: the caller gave them; then a port without a device gets a row of its own, as it must be
// accounted for; by discovery, only one where something answers, but not as a bootloader), classifies each device
// found against B and marks the ones choice programs.
TBatchSearch FindDevices(const std::vector<std::string>& ports, bool named, const TZorelBootLoaderInfo& B,
                         TChoice choice);

struct TBatchCallbacks {
    // The run's overall progress changed: 0..1000, the window's bar (the mean of the devices' percentages × 10).
    std::function<void(std::uint32_t position)> OnProgress;
    // A device's worker reported its end (the row is final but for Probe and Interrupted).
    std::function<void(const TFlashResult& row)> OnFinished;
};

// Programs every chosen row at once and waits for them; after Ctrl-C the devices under way finish (a second Ctrl-C,
// or workers silent for stopWaitMs, abandon them: those rows are Interrupted at their line). Then, unless abandoned,
// the ports of failed lines are probed. Every row ends with its values set.
void ProgramAll(std::vector<TFlashResult>& rows, const TRunLines& lines, bool fast, double stopWaitMs,
                const TBatchCallbacks& callbacks);
