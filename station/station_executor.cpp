// The station's executor: feeds events to the fixtures' machines and to the station's own, and carries out what each
// step says (searches and workers started, boards taken, records made, the operator told).
#include "base/format.h"
#include "core/search.h"
#include "station/flash_output.h"
#include "station/station_loop.h"

#include <algorithm>

namespace {

// A board that answered and has had its result is asked again after this pause, to notice when it leaves.
constexpr double kPresentPauseMs = 250;
// The shortest cycle of a port where nothing answers: a port that cannot be opened fails at once.
constexpr double kAbsentCycleMs = 500;

} // namespace

TFixtureInput TStation::InputFor(const TFixture& f, const TPortSearch* search) const
{
    TFixtureInput in;
    in.Believed = f.Believed;
    in.Stopping = StationStopping(FState);
    in.SearchOut = f.Searching;
    // A record that cannot be written stops the station from starting boards: it must not program what it cannot
    // record. --count: no more boards under way than are still to be programmed.
    in.MayStart = StationMayStart(FState) && (FO.count == 0 || FProgrammed + static_cast<int>(UnderWay()) < FO.count);
    if (search && search->Ok) {
        const auto id = search->DevID.dID;
        in.SameBoard = f.State == TFixtureState::Sighted ? id == f.Sighted : id == f.Board.Before.dID;
        in.Chosen = FO.choice(ClassifyDevice(search->DevID, FB));
    } else {
        in.Chosen = FO.choice(f.Board.State);
    }
    return in;
}

void TStation::Step(std::size_t i, TFixtureEvent e, double now, const TPortSearch* search, std::int64_t recorded)
{
    TFixture& f = FFixtures[i];
    const TFixtureStep step = FixtureStep(f.State, e, InputFor(f, search));
    f.State = step.Next;
    switch (step.When) {
    case TSearchWhen::Unchanged:
        break;
    case TSearchWhen::AtOnce:
        f.SearchAt = now;
        break;
    case TSearchWhen::PresentPause:
        f.SearchAt = now + kPresentPauseMs;
        break;
    case TSearchWhen::AbsentCycle:
        f.SearchAt = std::max(now, f.SearchStartMs + kAbsentCycleMs);
        break;
    }
    if (step.Do & kTakeRecorded)
        f.Board.Before.dID = recorded;
    if (step.Do & kRecordProbe) {
        // The look at the port after a failed line, as a batch takes it: refused, not answering, or port gone (also
        // when the adapter left the listing meanwhile).
        if (search) {
            f.Board.Probe = *search;
        } else {
            TPortSearch gone;
            gone.Port = f.Board.Port;
            SetOpenFailure(gone, TOpenFailure{TPortFault::NoSuchPort, 0});
            f.Board.Probe = gone;
        }
        Record(f, f.Board);
    }
    if (step.Do & kSight)
        f.Sighted = search ? search->DevID.dID : 0;
    if ((step.Do & kTakeBoard) && search) {
        // Another ID on the port is another board, even when the swap was quicker than a search.
        f.Believed = true;
        TFlashResult board;
        board.Port = f.Board.Port;
        board.Before = search->DevID;
        board.State = ClassifyDevice(search->DevID, FB);
        f.Board = std::move(board);
    }
    if (step.Do & kProgram)
        StartProgramming(i);
    if (step.Do & kRecordBoard)
        Record(f, f.Board);
    if (step.Do & kRecordSkipped) {
        ++FSkipped;
        Record(f, f.Board);
    }
    if (step.Do & kRecordStranger) {
        ++FFailed;
        TFlashResult r;
        r.Port = f.Board.Port;
        r.Absent = search ? *search : TPortSearch{};
        Record(f, r);
    }
    if (step.Do & kGiveUp) {
        ++FFailed;
        GiveUpOn(f.Board, FLines.FL->size());
        Record(f, f.Board);
    }
    if (step.Do & kSearch)
        StartSearch(i, now);
}

void TStation::StepAll(TFixtureEvent e, double now)
{
    for (std::size_t i = 0; i < FFixtures.size(); ++i)
        Step(i, e, now);
}

void TStation::StepStation(TStationEvent e, double now)
{
    TStationInput in;
    in.HasLog = !FO.log.empty();
    const TStationStep step = StationStep(FState, e, in);
    FState = step.Next;
    if (step.Do & kSayFinishing) {
        const std::size_t underWay = UnderWay();
        ClearView();
        FErr << (underWay > 0 ? "finishing " + Plural(static_cast<long long>(underWay), "board", "boards") +
                                    " under way; Ctrl-C again to abandon them (they are left unreset)\n"
                              : std::string("stopping: no board is under way\n"));
    }
    if (step.Do & kSayOutputLost) {
        // A closed pipe (the reader went away) or a full disk behind a redirection: said once. Without a records
        // file nobody receives the records now: every record from this one on goes to stderr.
        FErr << (FState.Out == TRecordsOut::Stderr
                     ? "standard output cannot be written (its reader is gone?): the records follow here, no new "
                       "board is started\n"
                     : "standard output cannot be written (its reader is gone?): the records go on to " +
                           FRecords.Path() + " only\n");
    }
    if (step.Do & kTellWritten)
        StepAll(TFixtureEvent::RecordsWritten, now);
    if (step.Do & kAbandonBoards)
        StepAll(TFixtureEvent::Abandon, now);
}

void TStation::Record(TFixture& f, const TFlashResult& r)
{
    const std::string finished = FSeams.RecordTime();
    const TFlashRecord record = ResultOf(r, *FLines.FL, *FLines.EE);
    f.Outcome = record;
    nlohmann::ordered_json j = FlashRecordJson(record, FO.package);
    j["station"] = FO.station;
    j["finished"] = finished;
    const std::string line = j.dump();
    ClearView();
    if (FState.Out == TRecordsOut::Stdout) {
        if (FO.json)
            FOut << line << "\n";
        else
            FOut << finished << " " << FlashRecordText(record) << "\n";
        FOut.flush();
        if (!FOut)
            StepStation(TStationEvent::OutputLost, FSeams.NowMs());
    }
    if (FState.Out == TRecordsOut::Stderr)
        FErr << line << "\n";
    FToShip.push_back(line);
    FRecords.Append(line);
    if (FRecords.Held() > 0)
        StepStation(TStationEvent::RecordHeld, FSeams.NowMs());
    ShipWritten();
}

void TStation::ShipWritten()
{
    // The records held back are the newest: whatever is before them is in the file now.
    while (FToShip.size() > FRecords.Held()) {
        if (FShipper)
            FShipper->Add(FToShip.front());
        FToShip.pop_front();
    }
}

std::size_t TStation::UnderWay() const
{
    std::size_t n = 0;
    for (const TFixture& f : FFixtures)
        n += f.State == TFixtureState::Programming;
    return n;
}

void TStation::StartSearch(std::size_t i, double now)
{
    TFixture& f = FFixtures[i];
    std::weak_ptr<TStationShared> shared = FShared;
    f.SearchStartMs = now;
    f.Searching = true; // a worker that cannot start reports at once, as the event queued now
    ::StartSearch(i, f.Board.Port, [shared, i](TPortSearch r) {
        if (const auto q = shared.lock())
            q->Queue.push_back({TStationReport::Searched, i, std::move(r)});
    });
}

void TStation::StartProgramming(std::size_t i)
{
    TFixture& f = FFixtures[i];
    std::weak_ptr<TStationShared> shared = FShared;
    f.Board.Chosen = true;
    const std::string failure = ::StartProgramming(
        i, f.Board.Port, f.Board.Before.dID, FLines, FO.fast,
        [shared](TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report) {
            const auto q = shared.lock();
            if (!q || report.Row >= q->Fixtures.size() || q->Fixtures[report.Row].Board.Finished)
                return;
            const bool last = TakeProgReport(q->Fixtures[report.Row].Board, w, report);
            q->Queue.push_back({last ? TStationReport::Finished : TStationReport::Progress, report.Row, {}});
        });
    if (!failure.empty()) {
        // As a worker that failed at once: its result is the event queued here.
        f.Board.NotStarted = failure;
        FShared->Queue.push_back({TStationReport::Finished, i, {}});
    }
}

void TStation::ClearView()
{
    if (FView)
        FView->Clear();
}
