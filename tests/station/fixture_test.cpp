// A station fixture's life as a table: every pair of state and event has its row (a transition, or explicitly
// nothing), each row's step is what FixtureStep answers, for the input the row names or, where the row says the
// input does not matter, for every input there is.
#include "station/fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using S = TFixtureState;
using E = TFixtureEvent;
using W = TSearchWhen;

// The inputs a row names: Any (every input gives the same step), or the facts that decide it.
struct TIn {
    bool Any = false;
    bool Same = false, Believed = false, Chosen = false, MayStart = false, Stopping = false, SearchOut = false;
};
const TIn kAny{true};
const TIn kPlain{};
const TIn kStopping{false, false, false, false, false, true};
const TIn kSame{false, true, true, true, true, false};                // the same board; may start
const TIn kSameWaiting{false, true, true, true, false, false};        // the same board; may not start
const TIn kSameNotChosen{false, true, true, false, true, false};      // the same board, not chosen
const TIn kFirstSight{false, false, false, true, true, false};        // an identity where none was believed
const TIn kNewBoard{false, false, true, true, true, false};           // another board, believed, may start
const TIn kNewBoardNotChosen{false, false, true, false, true, false}; // another board, believed, not chosen
const TIn kNewBoardWaiting{false, false, true, true, false, false};   // another board, believed, may not start
const TIn kMayStart{false, false, true, true, true, false};
const TIn kMayNotStart{false, false, true, true, false, false};
const TIn kSearchOut{false, false, true, true, true, false, true}; // a search is out: none starts beside it

TFixtureInput InputOf(const TIn& t)
{
    TFixtureInput in;
    in.SameBoard = t.Same;
    in.Believed = t.Believed;
    in.Chosen = t.Chosen;
    in.MayStart = t.MayStart;
    in.Stopping = t.Stopping;
    in.SearchOut = t.SearchOut;
    return in;
}

struct TRow {
    S From;
    E Event;
    TIn In;
    TFixtureStep Step;
};

TFixtureStep Stay(S s) { return {s, kNothing, W::Unchanged}; }
std::uint16_t Do(std::initializer_list<TFixtureAction> a)
{
    std::uint16_t bits = 0;
    for (const TFixtureAction x : a)
        bits |= x;
    return bits;
}

const std::vector<S> kAllStates = {S::Unsearched,  S::Empty,         S::Sighted, S::Doubtful, S::Found,
                                   S::Programming, S::LookingAtPort, S::Present, S::Stranger, S::Unlisted};
// The states where a board may sit between searches, without a worker or a look at the port under way.
const std::vector<S> kWaitingStates = {S::Unsearched, S::Empty,   S::Sighted, S::Doubtful,
                                       S::Found,      S::Present, S::Stranger};

std::vector<TRow> Table()
{
    std::vector<TRow> t;
    const auto add = [&t](S s, E e, TIn in, TFixtureStep step) { t.push_back({s, e, in, step}); };

    // A search is due.
    for (S s : kWaitingStates) {
        add(s, E::SearchDue, kPlain, {s, kSearch, W::Unchanged});
        add(s, E::SearchDue, kStopping, Stay(s)); // Ctrl-C: no new board is looked for
        add(s, E::SearchDue, kSearchOut, Stay(s));
    }
    add(S::LookingAtPort, E::SearchDue, kPlain, {S::LookingAtPort, kSearch, W::Unchanged});
    add(S::LookingAtPort, E::SearchDue, kStopping, {S::LookingAtPort, kSearch, W::Unchanged}); // also after Ctrl-C
    add(S::LookingAtPort, E::SearchDue, kSearchOut, Stay(S::LookingAtPort));
    add(S::Programming, E::SearchDue, kAny, Stay(S::Programming));
    add(S::Unlisted, E::SearchDue, kAny, Stay(S::Unlisted));

    // A bootloader answered.
    for (S s : {S::Unsearched, S::Empty, S::Doubtful, S::Stranger}) {
        add(s, E::Answered, kFirstSight, {S::Sighted, kSight, W::AtOnce});
        add(s, E::Answered, kNewBoard, {S::Programming, Do({kTakeBoard, kProgram}), W::Unchanged});
        add(s, E::Answered, kNewBoardNotChosen, {S::Present, Do({kTakeBoard, kRecordSkipped}), W::PresentPause});
        add(s, E::Answered, kNewBoardWaiting, {S::Found, kTakeBoard, W::PresentPause});
    }
    add(S::Sighted, E::Answered, kSame, {S::Programming, Do({kTakeBoard, kProgram}), W::Unchanged});
    add(S::Sighted, E::Answered, kSameNotChosen, {S::Present, Do({kTakeBoard, kRecordSkipped}), W::PresentPause});
    add(S::Sighted, E::Answered, kSameWaiting, {S::Found, kTakeBoard, W::PresentPause});
    add(S::Sighted, E::Answered, kFirstSight, {S::Sighted, kSight, W::AtOnce}); // another identity: seen once more
    add(S::Found, E::Answered, kSame, {S::Programming, kProgram, W::Unchanged});
    add(S::Found, E::Answered, kSameWaiting, {S::Found, kNothing, W::PresentPause});
    add(S::Found, E::Answered, kNewBoard, {S::Programming, Do({kTakeBoard, kProgram}), W::Unchanged});
    add(S::Present, E::Answered, kSame, {S::Present, kNothing, W::PresentPause});
    add(S::Present, E::Answered, kNewBoardNotChosen, {S::Present, Do({kTakeBoard, kRecordSkipped}), W::PresentPause});
    add(S::Present, E::Answered, kNewBoard, {S::Programming, Do({kTakeBoard, kProgram}), W::Unchanged});
    // The look at the port after a failed line: the failed board's record first.
    add(S::LookingAtPort, E::Answered, kSame, {S::Present, kRecordProbe, W::PresentPause});
    add(S::LookingAtPort, E::Answered, kNewBoard,
        {S::Programming, Do({kRecordProbe, kTakeBoard, kProgram}), W::Unchanged});
    add(S::LookingAtPort, E::Answered, kFirstSight, {S::Sighted, Do({kRecordProbe, kSight}), W::AtOnce});
    add(S::Programming, E::Answered, kAny, Stay(S::Programming));
    add(S::Unlisted, E::Answered, kAny, Stay(S::Unlisted));

    // Nothing answers, or the port cannot be had.
    for (E e : {E::Silent, E::PortTrouble}) {
        for (S s : kWaitingStates)
            add(s, e, kAny, {S::Empty, kNothing, W::AbsentCycle});
        add(S::LookingAtPort, e, kAny, {S::Empty, kRecordProbe, W::AbsentCycle});
        add(S::Programming, e, kAny, Stay(S::Programming));
        add(S::Unlisted, e, kAny, Stay(S::Unlisted));
    }

    // Something answers, but not as a bootloader: believed the second time in a row.
    for (S s : {S::Unsearched, S::Empty, S::Sighted, S::Found, S::Present})
        add(s, E::NotABootloader, kAny, {S::Doubtful, kNothing, W::AtOnce});
    add(S::Doubtful, E::NotABootloader, kAny, {S::Stranger, kRecordStranger, W::AbsentCycle});
    add(S::Stranger, E::NotABootloader, kAny, {S::Stranger, kNothing, W::AbsentCycle});
    add(S::LookingAtPort, E::NotABootloader, kAny, {S::Stranger, kRecordProbe, W::AbsentCycle});
    add(S::Programming, E::NotABootloader, kAny, Stay(S::Programming));
    add(S::Unlisted, E::NotABootloader, kAny, Stay(S::Unlisted));

    // The worker's end.
    for (E e : {E::Programmed, E::Failed, E::LineFailed})
        for (S s : kAllStates)
            if (s != S::Programming)
                add(s, e, kAny, Stay(s));
    add(S::Programming, E::Programmed, kAny, {S::Present, kRecordBoard, W::AtOnce});
    add(S::Programming, E::Failed, kAny, {S::Present, kRecordBoard, W::AtOnce});
    add(S::Programming, E::LineFailed, kAny, {S::LookingAtPort, kNothing, W::AtOnce});

    // The port listing.
    for (S s : kWaitingStates)
        add(s, E::Unlisted, kAny, {S::Unlisted, kNothing, W::Unchanged});
    add(S::LookingAtPort, E::Unlisted, kAny, {S::Unlisted, kRecordProbe, W::Unchanged}); // unplugged: port gone
    add(S::Programming, E::Unlisted, kAny, Stay(S::Programming)); // its worker says how the pass ended
    add(S::Unlisted, E::Unlisted, kAny, Stay(S::Unlisted));
    for (S s : kAllStates)
        add(s, E::Listed, kAny, s == S::Unlisted ? TFixtureStep{S::Unsearched, kNothing, W::AtOnce} : Stay(s));

    // At start, the port's last record in the records file of the station before: a board done with this package
    // is not programmed nor recorded again while it stays; something that is no bootloader is recorded once.
    for (S s : kAllStates) {
        add(s, E::RecordedDone, kAny,
            s == S::Unsearched ? TFixtureStep{S::Present, kTakeRecorded, W::Unchanged} : Stay(s));
        add(s, E::RecordedStranger, kAny,
            s == S::Unsearched ? TFixtureStep{S::Stranger, kNothing, W::Unchanged} : Stay(s));
    }

    // The records file and the station giving up.
    for (S s : kAllStates)
        if (s != S::Found)
            add(s, E::RecordsWritten, kAny, Stay(s));
    add(S::Found, E::RecordsWritten, kMayStart, {S::Programming, kProgram, W::Unchanged});
    add(S::Found, E::RecordsWritten, kMayNotStart, Stay(S::Found));
    for (S s : kAllStates)
        if (s != S::Programming && s != S::LookingAtPort)
            add(s, E::Abandon, kAny, Stay(s));
    add(S::Programming, E::Abandon, kAny, {S::Present, kGiveUp, W::Unchanged});
    add(S::LookingAtPort, E::Abandon, kAny, {S::Present, kRecordBoard, W::Unchanged});
    return t;
}

std::string Name(const TRow& r) { return std::string(FixtureStateName(r.From)) + " x " + FixtureEventName(r.Event); }

} // namespace

TEST(FixtureLife, EveryPairOfStateAndEventHasItsRow)
{
    std::set<std::pair<int, int>> covered;
    for (const TRow& r : Table())
        covered.insert({static_cast<int>(r.From), static_cast<int>(r.Event)});
    for (int s = 0; s < kFixtureStates; ++s)
        for (int e = 0; e < kFixtureEvents; ++e)
            EXPECT_TRUE(covered.count({s, e}))
                << FixtureStateName(static_cast<S>(s)) << " x " << FixtureEventName(static_cast<E>(e)) << " has no row";
}

TEST(FixtureLife, EachRowIsTheTransition)
{
    for (const TRow& r : Table()) {
        if (!r.In.Any) {
            const TFixtureStep got = FixtureStep(r.From, r.Event, InputOf(r.In));
            EXPECT_EQ(got.Next, r.Step.Next) << Name(r) << " -> " << FixtureStateName(got.Next);
            EXPECT_EQ(got.Do, r.Step.Do) << Name(r);
            EXPECT_EQ(static_cast<int>(got.When), static_cast<int>(r.Step.When)) << Name(r);
            continue;
        }
        // The row holds whatever the station knows.
        for (int bits = 0; bits < 64; ++bits) {
            const TIn in{false,           (bits & 1) != 0,  (bits & 2) != 0, (bits & 4) != 0,
                         (bits & 8) != 0, (bits & 16) != 0, (bits & 32) != 0};
            const TFixtureStep got = FixtureStep(r.From, r.Event, InputOf(in));
            EXPECT_TRUE(got == r.Step) << Name(r) << " with input bits " << bits << " -> " << FixtureStateName(got.Next)
                                       << " do " << got.Do;
        }
    }
}

// Busy: what keeps a stopping station from ending.
TEST(FixtureLife, OnlyABoardUnderWayOrAwaitingItsLookKeepsTheStationBusy)
{
    for (S s : kAllStates)
        EXPECT_EQ(FixtureBusy(s), s == S::Programming || s == S::LookingAtPort) << FixtureStateName(s);
}
