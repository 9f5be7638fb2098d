// The station's own life as a table: every state it can be in (its run, the Ctrl-Cs taken, records held back or not,
// where its records go) and every event has its expected step, written out as rules a reader checks against the
// station's behaviour, and StationStep answers each the same; what a state allows and how it ends is checked apart.
#include "station/station_state.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using R = TStationRun;
using E = TStationEvent;
using O = TRecordsOut;

const std::vector<R> kRuns = {R::Running, R::Finishing, R::Abandoning, R::Ended};
const std::vector<O> kOuts = {O::Stdout, O::FileOnly, O::Stderr};

// Every state the station can reach: a Ctrl-C count fits the run (Running has none; Abandoning has two).
std::vector<TStationState> AllStates()
{
    std::vector<TStationState> all;
    for (R r : kRuns)
        for (int c = 0; c <= 2; ++c) {
            if ((r == R::Running && c > 0) || (r == R::Abandoning && c != 2) || (r == R::Finishing && c == 2))
                continue;
            for (bool held : {false, true})
                for (O o : kOuts) {
                    if (r == R::Running && o == O::Stderr)
                        continue; // nobody reads the records: it finishes
                    all.push_back({r, c, held, o});
                }
        }
    return all;
}

std::string Name(const TStationState& s)
{
    static const char* const outs[] = {"stdout", "file only", "stderr"};
    return std::string(StationRunName(s.Run)) + "/ctrl-c " + std::to_string(s.CtrlC) + (s.Held ? "/held" : "") + "/" +
           outs[static_cast<int>(s.Out)];
}

// The expected step, rule by rule.
TStationStep Expected(const TStationState& s, E e, bool hasLog)
{
    TStationStep x{s, kStationNothing};
    if (s.Run == R::Ended)
        return x; // nothing changes the summary once it is being made
    const R finish = s.Run == R::Running ? R::Finishing : s.Run;
    switch (e) {
    case E::CtrlC:
        if (s.CtrlC == 0) // the first: no new board, said at once
            x = {{finish, 1, s.Held, s.Out}, kSayFinishing};
        else if (s.CtrlC == 1) // the second: the boards under way are given up on after their grace
            x.Next = {R::Abandoning, 2, s.Held, s.Out};
        break;
    case E::CountReached:
        x.Next.Run = finish;
        break;
    case E::OutputLost:
        if (s.Out == O::Stdout)
            x = {{hasLog ? s.Run : finish, s.CtrlC, s.Held, hasLog ? O::FileOnly : O::Stderr}, kSayOutputLost};
        break;
    case E::RecordHeld:
        x.Next.Held = true;
        break;
    case E::RecordsWritten:
        if (s.Held)
            x = {{s.Run, s.CtrlC, false, s.Out}, kTellWritten};
        break;
    case E::Idle:
        if (s.Run != R::Running)
            x.Next.Run = R::Ended;
        break;
    case E::WaitOver:
        if (s.Run != R::Running)
            x = {{R::Ended, s.CtrlC, s.Held, s.Out}, kAbandonBoards};
        break;
    }
    return x;
}

} // namespace

TEST(StationLife, EveryStateAndEventStepsAsTheRulesSay)
{
    const std::vector<TStationState> states = AllStates();
    ASSERT_EQ(states.size(),
              2u * 2 /* running */ + 2 * 2 * 3 /* finishing */ + 2 * 3 /* abandoning */ + 3 * 2 * 3 /* ended */);
    for (const TStationState& s : states)
        for (int e = 0; e < kStationEvents; ++e)
            for (bool hasLog : {false, true}) {
                const TStationStep got = StationStep(s, static_cast<E>(e), TStationInput{hasLog});
                const TStationStep want = Expected(s, static_cast<E>(e), hasLog);
                EXPECT_TRUE(got.Next == want.Next && got.Do == want.Do)
                    << Name(s) << " x " << StationEventName(static_cast<E>(e)) << (hasLog ? " (--log)" : "") << ": got "
                    << Name(got.Next) << " do " << got.Do << ", want " << Name(want.Next) << " do " << want.Do;
            }
}

// The lives the station goes through, event after event, as a Ctrl-C, a full disk and a reader that goes away meet.
TEST(StationLife, APathOfEventsEndsAsTheOperatorExpects)
{
    struct TCase {
        const char* what;
        std::vector<E> events;
        bool hasLog;
        bool mayStartAtEnd; // before the last event: no, unless this
        int exit;           // with no board failed and every record written
    };
    for (const TCase& c : std::vector<TCase>{
             {"Ctrl-C, the boards finish, idle", {E::CtrlC, E::Idle}, false, false, 0},
             {"Ctrl-C twice: abandoned", {E::CtrlC, E::CtrlC, E::WaitOver}, false, false, 130},
             {"a third Ctrl-C changes nothing", {E::CtrlC, E::CtrlC, E::CtrlC, E::Idle}, false, false, 130},
             {"--count reached, then Ctrl-C once", {E::CountReached, E::CtrlC, E::Idle}, false, false, 0},
             {"a record held back, written again", {E::RecordHeld, E::RecordsWritten}, true, true, 0},
             {"a record held back: no new board", {E::RecordHeld}, true, false, 0},
             {"nobody reads, no records file", {E::OutputLost, E::Idle}, false, false, 1},
             {"nobody reads, the file has them", {E::OutputLost}, true, true, 0},
         }) {
        SCOPED_TRACE(c.what);
        TStationState s;
        for (E e : c.events)
            s = StationStep(s, e, TStationInput{c.hasLog}).Next;
        EXPECT_EQ(StationMayStart(s), c.mayStartAtEnd) << Name(s);
        EXPECT_EQ(StationStopping(s), s.Run != R::Running) << Name(s);
        EXPECT_EQ(StationExitCode(s, false, true), c.exit) << Name(s);
    }
}

TEST(StationLife, AFailedBoardOrARecordNotWrittenEndsWithOne)
{
    for (const TStationState& s : AllStates()) {
        if (s.CtrlC > 1) {
            EXPECT_EQ(StationExitCode(s, true, false), 130) << Name(s);
            continue;
        }
        EXPECT_EQ(StationExitCode(s, true, true), 1) << Name(s);
        EXPECT_EQ(StationExitCode(s, false, false), 1) << Name(s);
        EXPECT_EQ(StationExitCode(s, false, true), s.Out == O::Stderr ? 1 : 0) << Name(s);
    }
}
