// The window's phases as a table: every pair of phase and event, and what each phase shows and allows.
#include "app/window/window_state.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using P = TWindowPhase;
using E = TWindowEvent;

TEST(WindowState, EveryPhaseAndEventLeadsWhereTheTableSays)
{
    // Every pair not listed here leaves the phase as it is.
    const std::map<std::pair<P, E>, P> moves = {
        {{P::Starting, E::PackageGood}, P::Searching},
        {{P::Starting, E::PackageRefused}, P::Refused},
        {{P::Searching, E::PassFound}, P::Listed},
        {{P::Listed, E::Next}, P::RunDue},
        {{P::RunDue, E::RunStarted}, P::Running},
        {{P::Running, E::AllReported}, P::RunEnding},
        {{P::RunEnding, E::RunEnded}, P::Finished},
        // Rows whose worker could not start stay checked: Next runs them again.
        {{P::Finished, E::Next}, P::RunDue},
    };
    for (const P phase : kWindowPhases)
        for (const E event : kWindowEvents) {
            const auto it = moves.find({phase, event});
            const P want = it == moves.end() ? phase : it->second;
            EXPECT_EQ(WindowStep(phase, event), want)
                << WindowPhaseName(phase) << " + " << WindowEventName(event) << " gave "
                << WindowPhaseName(WindowStep(phase, event)) << ", not " << WindowPhaseName(want);
        }
}

TEST(WindowState, EachPhaseShowsAndAllowsItsOwn)
{
    struct Row {
        P phase;
        TWindowLook look; // marquee, next, rows editable, failure line, run under way
    } rows[] = {
        {P::Starting, {false, false, false, false, false}},
        {P::Refused, {false, false, false, true, false}},
        {P::Searching, {true, false, false, false, false}},
        {P::Listed, {false, true, true, false, false}},
        {P::RunDue, {false, false, false, false, true}},
        {P::Running, {false, false, false, false, true}},
        {P::RunEnding, {false, false, false, false, true}},
        {P::Finished, {false, true, false, false, false}},
    };
    ASSERT_EQ(std::size(rows), kWindowPhases.size());
    for (const Row& r : rows) {
        const TWindowLook l = WindowLook(r.phase);
        EXPECT_EQ(l, r.look) << WindowPhaseName(r.phase) << ": marquee " << l.marquee << ", next " << l.nextAllowed
                             << ", rows " << l.rowsEditable << ", failure " << l.failureLine << ", run "
                             << l.runUnderWay;
    }
}

} // namespace
