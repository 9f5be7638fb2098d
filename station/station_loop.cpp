// The production station of `nerid flash --watch`: every fixture has its own cycle of search and programming, so no
// fixture waits for another; a board is programmed once per placement and each result is written as it happens. This
// is its loop: the listing, the workers' reports and the operator's signals taken as events, the view drawn.
#include "station/station_loop.h"

#include "base/format.h"
#include "core/dispatcher.h"
#include "core/interrupt.h"
#include "station/record_time.h"
#include "station/resume.h"
#include "station/station_words.h"
#include "timing/timing.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace {

// Discovery is read afresh this often, so that adapters plugged in later are found and unplugged ones let go; the
// records held back are tried again as often.
constexpr double kListEveryMs = 1000;
// At the end, how long the records not yet in the database may still be sent before the station ends without them.
constexpr double kShipGraceMs = 5000;

} // namespace

TStation::TStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines,
                   const TStationSeams& seams)
    : FO(o), FB(B), FLines(lines), FSeams(seams), FOut(*seams.Out), FErr(*seams.Err), FRecords(o.log),
      FShared(std::make_shared<TStationShared>()), FFixtures(FShared->Fixtures)
{
    if (seams.ViewColumns)
        FView.emplace(FOut, seams.ViewColumns);
    TRecordsAtStart at;
    if (!o.log.empty())
        at = ReadRecordsAtStart(o.log);
    FLastRecords = std::move(at.LastByPort);
    // The records already in the file go first: the database keeps what it has and takes what it lacks.
    if (!o.db.empty())
        FShipper = std::make_unique<TRecordsShipper>(o.db, std::move(at.Lines));
}

bool TStation::Busy() const
{
    return std::any_of(FFixtures.begin(), FFixtures.end(), [](const TFixture& f) { return FixtureBusy(f.State); });
}

void TStation::ListPorts(double now)
{
    FListAt = now + kListEveryMs;
    const std::vector<std::string> ports = FSeams.Ports(FO.ports);
    std::vector<bool> listed(FFixtures.size(), false);
    for (const std::string& p : ports) {
        auto it =
            std::find_if(FFixtures.begin(), FFixtures.end(), [&](const TFixture& f) { return f.Board.Port == p; });
        if (it != FFixtures.end()) {
            listed[static_cast<std::size_t>(it - FFixtures.begin())] = true;
            continue;
        }
        if (FFixtures.size() >= kMaxWorkersPerRun)
            continue; // the worker index travels in 16 bits
        // Another station of this computer works this port: left alone, said once, asked again each listing (it is
        // this station's once the other has ended).
        std::string holder;
        std::optional<TFixtureClaim> claim = TFixtureClaim::Take(p, FO.station, holder);
        if (!claim) {
            const auto [other, fresh] = FOthers.insert_or_assign(p, holder);
            if (fresh) {
                ClearView();
                FErr << p << " is a fixture of another station"
                     << (holder.empty() ? std::string() : " (" + holder + ")") << ": this station leaves it alone\n";
            }
            continue;
        }
        FOthers.erase(p);
        FFixtures.push_back({});
        FFixtures.back().Board.Port = p;
        FFixtures.back().Claim = std::move(claim);
        listed.push_back(true);
        // Taken up from the port's last record: a board done with this package is not programmed again, anything
        // else leaves the fixture unsearched (that board still needs programming).
        if (const auto last = FLastRecords.find(p); last != FLastRecords.end()) {
            std::int64_t id = 0;
            switch (RecordedAs(last->second, FO.package, FO.choice, id)) {
            case TRecordedAs::Done:
                Step(FFixtures.size() - 1, TFixtureEvent::RecordedDone, now, nullptr, id);
                break;
            case TRecordedAs::Stranger:
                Step(FFixtures.size() - 1, TFixtureEvent::RecordedStranger, now);
                break;
            case TRecordedAs::Undone:
                break;
            }
        }
    }
    // An adapter that is gone has taken its board with it; one that went while its board's failure was to be looked
    // at was unplugged.
    for (std::size_t i = 0; i < FFixtures.size(); ++i)
        Step(i, listed[i] ? TFixtureEvent::Listed : TFixtureEvent::Unlisted, now);
}

void TStation::Take(const TStationReport& e, double now)
{
    if (e.Fixture >= FFixtures.size())
        return;
    TFixture& f = FFixtures[e.Fixture];
    switch (e.Kind) {
    case TStationReport::Searched: {
        f.Searching = false;
        f.Last = e.Search;
        // A named port that is not there is a mistyped --port as often as an adapter not yet plugged in: said at once
        // where no view shows it, once.
        if (!FView && !FO.ports.empty() && !e.Search.Ok && e.Search.Failure == TSearchFailure::NoSuchPort &&
            FSaidMissing.insert(f.Board.Port).second)
            FErr << f.Board.Port << ": no such port (mistyped?); the station keeps looking for it\n";
        TFixtureEvent what = TFixtureEvent::Silent;
        if (e.Search.Ok)
            what = TFixtureEvent::Answered;
        else if (e.Search.Failure == TSearchFailure::NotABootloader)
            what = TFixtureEvent::NotABootloader;
        else if (e.Search.Failure != TSearchFailure::NotResponding)
            what = TFixtureEvent::PortTrouble;
        Step(e.Fixture, what, now, &e.Search);
        break;
    }
    case TStationReport::Progress:
        break; // only the status line changes
    case TStationReport::Finished:
        f.Board.Programmed() ? ++FProgrammed : ++FFailed;
        if (FO.count > 0 && FProgrammed >= FO.count)
            StepStation(TStationEvent::CountReached, now);
        Step(e.Fixture,
             f.Board.Programmed() ? TFixtureEvent::Programmed
             : f.Board.Finished && f.Board.End == TProgEnd::LineFailed && !f.Board.Interrupted
                 ? TFixtureEvent::LineFailed
                 : TFixtureEvent::Failed,
             now);
        break;
    }
}

void TStation::DrawView()
{
    if (!FView)
        return;
    const std::size_t columns = ViewColumns(FView->Columns());
    // The ports' column as wide as the longest name, within reason (a third of the line): a long name is cut to what
    // tells it from the others, the state is what matters.
    std::vector<const TFixture*> shown;
    std::vector<std::string> names;
    for (const TFixture& f : FFixtures)
        if (f.State != TFixtureState::Unlisted) {
            shown.push_back(&f);
            names.push_back(PortName(f.Board.Port));
        }
    std::size_t portColumns = 4;
    for (const auto& [port, holder] : FOthers)
        names.push_back(PortName(port));
    for (const std::string& n : names)
        portColumns = std::max(portColumns, ColumnsOf(n));
    portColumns = std::min<std::size_t>(portColumns, std::max<std::size_t>(columns / 3, 8));
    names = DistinctNames(names, portColumns);
    THeadCounts counts;
    counts.Programmed = FProgrammed;
    counts.Failed = FFailed;
    counts.Skipped = FSkipped;
    counts.Held = FRecords.Held();
    counts.Package = FO.package.value("name", std::string()) + " " + FO.package.value("version", std::string());
    if (FShipper)
        counts.Db = FShipper->State();
    std::vector<std::string> lines = {HeadLine(counts, columns)};
    for (std::size_t k = 0; k < shown.size(); ++k)
        lines.push_back(FixtureLine(*shown[k], names[k] + std::string(portColumns - ColumnsOf(names[k]), ' '), columns,
                                    FRecords.Held() > 0));
    std::size_t k = shown.size();
    for (const auto& [port, holder] : FOthers) {
        lines.push_back(names[k] + std::string(portColumns - ColumnsOf(names[k]), ' ') + "  another station's" +
                        (holder.empty() ? std::string() : " (" + holder + ")"));
        ++k;
    }
    FView->Draw(lines);
}

void TStation::TakeCtrlC(double now)
{
    // Each Ctrl-C that came is an event of its own: the first finishes, the second abandons.
    while (FState.Run != TStationRun::Ended && FState.CtrlC < std::min(Interrupts(), 2))
        StepStation(TStationEvent::CtrlC, now);
}

void TStation::TakeSignalsAndRecords(double now)
{
    TakeCtrlC(now);
    if (FRecords.Held() > 0 && now >= FRetryAt) {
        FRetryAt = now + kListEveryMs;
        ClearView(); // what the retry says on stderr starts a line of its own
        if (FRecords.Flush())
            StepStation(TStationEvent::RecordsWritten, now);
        ShipWritten();
    }
    if (FShipper) {
        // A refusal that starts mid-run (a password changed, a privilege taken) is said once; programming goes on.
        const TShipState s = FShipper->State();
        if (!s.Refusal.empty() && s.Refusal != FRefusalSaid) {
            ClearView();
            FErr << s.Refusal << " (the records stay in " << FRecords.Path() << ")\n";
        }
        FRefusalSaid = s.Refusal;
    }
}

int TStation::Run()
{
    TPumpedDispatcher& d = ToolDispatcher();
    TStopWait stop(kStopWaitMs);
    const auto takeReports = [&](bool heard) {
        while (!FShared->Queue.empty()) {
            const TStationReport r = std::move(FShared->Queue.front());
            FShared->Queue.pop_front();
            if (heard)
                stop.Heard();
            // A Ctrl-C that came with the report is taken first: no board starts after it.
            TakeCtrlC(FSeams.NowMs());
            Take(r, FSeams.NowMs());
        }
    };
    while (FState.Run != TStationRun::Ended) {
        double now = FSeams.NowMs();
        TakeSignalsAndRecords(now);
        if (StationStopping(FState)) {
            if (!Busy()) {
                StepStation(TStationEvent::Idle, now);
            } else if (stop.Abandon(true)) {
                // The reports that came with the last pump first, then the boards still under way are given up on:
                // not programmed, and on the record as such.
                takeReports(false);
                StepStation(TStationEvent::WaitOver, FSeams.NowMs());
            }
            if (FState.Run == TStationRun::Ended)
                break;
        } else if (now >= FListAt) {
            ListPorts(now);
        }
        // Each fixture whose search is due says whether it searches (stopping, only the looks at the ports of failed
        // lines go on; one whose search is out waits for its outcome).
        for (std::size_t i = 0; i < FFixtures.size(); ++i)
            if (now >= FFixtures[i].SearchAt)
                Step(i, TFixtureEvent::SearchDue, now);
        DrawView();
        // Until a worker reports, a Ctrl-C arrives or the next search is due.
        double wake = FListAt;
        for (const TFixture& f : FFixtures)
            if (!f.Searching && f.State != TFixtureState::Programming && f.State != TFixtureState::Unlisted)
                wake = std::min(wake, f.SearchAt);
        const double waitMs = std::clamp(wake - now, 1.0, 100.0);
        d.PumpUntil([&] { return !FShared->Queue.empty() || std::min(Interrupts(), 2) > FState.CtrlC; }, waitMs);
        takeReports(true);
    }
    return End();
}

int TStation::End()
{
    ClearView();
    (FO.json || FState.Out != TRecordsOut::Stdout ? FErr : FOut)
        << Format("programmed %d, failed %d, skipped %d\n", FProgrammed, FFailed, FSkipped);
    FOut.flush();
    // The last try; what still cannot be written goes to stderr, so that no record is lost.
    const bool written = FRecords.Flush();
    ShipWritten();
    if (FShipper) {
        // What the database has not taken by now is in the file: said, and sent by the next station or nerid ship.
        if (const std::size_t left = FShipper->Finish(kShipGraceMs))
            FErr << Plural(static_cast<long long>(left), "record", "records")
                 << " not shipped to the database yet: " << (left == 1 ? "it is" : "they are") << " in "
                 << FRecords.Path() << " (the next start ships them, or nerid ship " << FRecords.Path()
                 << " --db ...)\n";
    }
    if (!written) {
        FErr << Plural(static_cast<long long>(FRecords.Held()), "record", "records") << " could not be written to "
             << FRecords.Path() << (FRecords.Held() == 1 ? "; here it is:\n" : "; here they are:\n");
        for (const std::string& r : FRecords.HeldRecords())
            FErr << r << "\n";
    }
    return StationExitCode(FState, FFailed > 0, written);
}

TStationSeams ConsoleSeams()
{
    TStationSeams s;
    s.NowMs = [] { return NowMs(); };
    s.RecordTime = [] { return RecordTime(std::chrono::system_clock::now()); };
    s.Ports = [](const std::vector<std::string>& given) { return PortsToUse(given); };
    s.Out = &std::cout;
    s.Err = &std::cerr;
    if (TerminalTakesSequences())
        s.ViewColumns = [] { return TerminalColumns(); };
    return s;
}

int RunStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines,
               const TStationSeams& seams)
{
    TStation station(o, B, lines, seams);
    return station.Run();
}
