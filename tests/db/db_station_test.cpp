// A station shipping its records to the line's database as it works (`nerid flash --watch --log --db`), against
// `nerid sim` boards and the tests' own PostgreSQL server: the server stopped and started again mid-run, the station
// killed and started again; afterwards the database holds exactly the records of the file, each once.
#include "base/format.h"
#include "cli/firmware.h"
#include "cli/memory_map.h"
#include "db/records_db.h"
#include "dev/child/child_process.h"
#include "package/validate.h"
#include "sim/sim_dump.h"
#include "tests/db/pg_server.h"
#include "tests/env_number.h"
#include "tests/e2e/sim_tool_fixture.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

class DbStationTest : public SimToolTest {
protected:
    void SetUp() override
    {
        SimToolTest::SetUp();
        if (HasFatalFailure())
            return;
        Pg = TPgServer::Get();
        ASSERT_NE(Pg, nullptr);
        static int databases = 0;
        Db = "station" + std::to_string(::getpid()) + "_" + std::to_string(++databases);
        ASSERT_EQ(Pg->Exec("CREATE DATABASE " + Db), "");
        Pkg = PathOf("pkg.hex");
        Log = PathOf("records.jsonl");
        TChild gen(Argv("nerid-sample-firmware", {"-o", Pkg, "--flash-bytes", "256", "--eeprom-bytes", "128"}), "",
                   PathOf("gen.err"));
        ASSERT_EQ(gen.Wait().Rc, 0);
    }
    // The whole JSON lines of a records file.
    static std::vector<std::string> Lines(const std::string& path)
    {
        std::vector<std::string> out;
        std::istringstream in(ReadText(path));
        for (std::string l; std::getline(in, l);)
            if (nlohmann::json::accept(l))
                out.push_back(l);
        return out;
    }
    bool WaitForLines(const std::string& path, std::size_t n, double limitMs)
    {
        for (const double end = NowMs() + limitMs; NowMs() < end; ::usleep(50 * 1000))
            if (Lines(path).size() >= n)
                return true;
        return false;
    }
    std::unique_ptr<TChild> Station(const std::vector<std::string>& ports, const std::vector<std::string>& extra,
                                    const std::string& name)
    {
        std::vector<std::string> a = {"flash", Pkg, "--watch", "--json", "--log", Log, "--db", Pg->Admin(Db)};
        for (const std::string& p : ports)
            a.insert(a.end(), {"--port", p});
        a.insert(a.end(), extra.begin(), extra.end());
        return std::make_unique<TChild>(Argv("nerid", a), PathOf(name + ".out"), PathOf(name + ".err"));
    }
    std::string Q(const std::string& sql) { return Pg->Value(sql, Db); }

    TPgServer* Pg = nullptr;
    std::string Db, Pkg, Log; // the station's records file, in the test's folder
};

TEST_F(DbStationTest, EveryRecordReachesTheDatabaseOnceWhileTheServerAndTheStationComeAndGo)
{
    TSim& sim = StartSim(2, {"--replug", "0.3"});
    // Live: records reach the database as they are written.
    auto first = Station(sim.Ports, {}, "first");
    ASSERT_TRUE(WaitForLines(Log, 3, 30000)) << ReadText(PathOf("first.err"));
    // The station made the schema at its start.
    EXPECT_EQ(Q("SELECT version FROM nerid.schema_version"), "1") << ReadText(PathOf("first.err"));
    bool shipped = false;
    for (const double end = NowMs() + 10000; !shipped && NowMs() < end; ::usleep(100 * 1000))
        shipped = std::stoul("0" + Q("SELECT count(*) FROM nerid.records")) >= 3;
    EXPECT_TRUE(shipped);

    // The server goes away: programming goes on, the records wait in the file.
    ASSERT_TRUE(Pg->Stop());
    const std::size_t atStop = Lines(Log).size();
    EXPECT_TRUE(WaitForLines(Log, atStop + 3, 30000)) << "programming stopped with the database";
    ASSERT_TRUE(Pg->Start());
    // Killed outright while it catches up, then started again over the same file: the next start ships the rest.
    ::usleep(300 * 1000);
    first->Signal(SIGKILL);
    first->Wait();
    auto again = Station(sim.Ports, {"--count", "2"}, "again");
    EXPECT_EQ(again->Wait().Rc, 0) << ReadText(PathOf("again.err"));
    StopSim(sim);

    const std::vector<std::string> lines = Lines(Log);
    EXPECT_GE(lines.size(), atStop + 5);
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), std::to_string(lines.size()));
    // Each line of the file is in the database under its own key, as the file holds it.
    std::set<std::string> boards;
    for (const std::string& l : lines) {
        const nlohmann::json r = nlohmann::json::parse(l);
        boards.insert(std::to_string(r["id"].get<long long>()));
    }
    EXPECT_EQ(Q("SELECT count(DISTINCT board_id) FROM nerid.records"), std::to_string(boards.size()));
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records WHERE station IS NULL OR finished IS NULL"), "0");
    EXPECT_EQ(ReadText(PathOf("again.err")).find("not shipped"), std::string::npos) << ReadText(PathOf("again.err"));
}

// The database never holds the line back: the same line of replugging boards programmed by a station with a records
// file, and by one that also ships it to the database; both program every board, and the second's records are all in
// the database. Its pace against the first's is said (./run bench db measures it on a longer line), never judged
// here. NERID_DB_PACE_BOARDS sets the boards a run, NERID_DB_PACE_FIXTURES the fixtures.
TEST_F(DbStationTest, ALineShippingToTheDatabaseProgramsAsALineWithout)
{
    const auto knob = [](const char* name, int otherwise) {
        const char* v = std::getenv(name);
        return v ? std::atoi(v) : otherwise;
    };
    const int fixtures = knob("NERID_DB_PACE_FIXTURES", 3), boards = knob("NERID_DB_PACE_BOARDS", 6);
    const std::string replug = std::getenv("NERID_DB_PACE_REPLUG") ? std::getenv("NERID_DB_PACE_REPLUG") : "0.3";
    double perHour[2] = {};
    for (const bool db : {false, true}) {
        SCOPED_TRACE(db ? "with --db" : "without");
        Sims.clear();
        TSim& sim = StartSim(fixtures, {"--replug", replug});
        const std::string log = PathOf(db ? "with.jsonl" : "without.jsonl");
        std::vector<std::string> a = {"flash", Pkg, "--watch", "--json", "--count", std::to_string(boards), "--log", log};
        if (db)
            a.insert(a.end(), {"--db", Pg->Admin(Db)});
        for (const std::string& p : sim.Ports)
            a.insert(a.end(), {"--port", p});
        TChild station(Argv("nerid", a), PathOf("pace.out"), PathOf("pace.err"));
        EXPECT_EQ(station.Wait().Rc, 0) << ReadText(PathOf("pace.err"));
        StopSim(sim);
        const std::vector<std::string> lines = Lines(log);
        std::map<std::string, std::vector<double>> finished; // by fixture, seconds
        for (const std::string& l : lines) {
            const nlohmann::json r = nlohmann::json::parse(l);
            EXPECT_EQ(r["result"], "programmed") << l;
            std::tm tm{};
            double ms = 0;
            const std::string t = r["finished"];
            ::strptime(t.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
            std::sscanf(t.c_str() + 19, ".%lfZ", &ms);
            finished[r["port"]].push_back(static_cast<double>(::timegm(&tm)) + ms / 1000);
        }
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(boards));
        for (auto& [port, times] : finished) {
            std::sort(times.begin(), times.end());
            if (times.size() > 1)
                perHour[db] += 3600.0 * static_cast<double>(times.size() - 1) / (times.back() - times.front());
        }
        if (db) {
            EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), std::to_string(lines.size()));
        }
    }
    std::printf("db pace: %d boards through %d fixtures, %.0f boards an hour with the database, %.0f without; share "
                "%.4f\n",
                boards, fixtures, perHour[1], perHour[0], perHour[0] > 0 ? perHour[1] / perHour[0] : 0.0);
}

// Chaos with the database: two stations of replugging boards (some with a fault: a lost line, a line refused for
// good, a board that stops answering, one pulled out) ship to one server while the server is stopped and started
// again, a station is killed or stopped with Ctrl-C and started again over its records file, and nerid ship --follow
// sends the same files at the same time. At the end the database holds exactly the records of the files, each once,
// and nerid board says of every board what the simulator says it holds. NERID_DB_CHAOS_SEED repeats a run;
// NERID_DB_CHAOS_RECORDS sets its length (./run bench db-chaos runs hundreds).
TEST_F(DbStationTest, UnderChaosTheDatabaseHoldsEachRecordOnceAndAgreesWithTheBoards)
{
    const auto seed = static_cast<unsigned>(EnvNumber("NERID_DB_CHAOS_SEED", std::random_device{}()));
    const std::size_t target = EnvNumber("NERID_DB_CHAOS_RECORDS", 16);
    std::printf("db chaos seed %u (NERID_DB_CHAOS_SEED=%u repeats it), %zu records\n", seed, seed, target);
    SCOPED_TRACE(testing::Message() << "db chaos seed " << seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    TZorelBootLoaderHexDataFile hex;
    const TPackageContents package = CheckPackage(hex, FirmwareContainer(Pkg));
    const int lineCount = static_cast<int>(package.FL.size());

    constexpr int kStations = 2, kFixtures = 3;
    const int perLine = static_cast<int>(target) / (kStations * kFixtures) + 3;
    std::vector<TSim*> sims;
    std::vector<std::string> logs;
    for (int st = 0; st < kStations; ++st) {
        std::vector<std::string> args = {"--replug", "0.3", "--write-ms", "30", "--id", std::to_string(1 + 10000 * st)};
        for (int dev = 1; dev <= kFixtures; ++dev)
            for (int board = 1; board <= perLine; ++board) {
                if (pick(100) >= 30)
                    continue;
                const int line = pick(lineCount);
                const std::string kinds[] = {Format("drop=%dx1", line), Format("drop=%dx9", line),
                                             Format("stop=%d", line), Format("hangup=%d", line)};
                args.insert(args.end(), {"--fault", Format("%d.%d:", dev, board) + kinds[pick(4)]});
            }
        sims.push_back(&StartSim(kFixtures, args));
        logs.push_back(PathOf("line-" + std::to_string(st) + ".jsonl"));
        std::ofstream(logs.back()).flush(); // there for the follower from the start
    }
    int starts = 0;
    const auto station = [&](int st) {
        std::vector<std::string> a = {"flash", Pkg, "--watch", "--json", "--log", logs[st], "--db", Pg->Admin(Db),
                                      "--station", "line-" + std::to_string(st)};
        for (const std::string& p : sims[st]->Ports)
            a.insert(a.end(), {"--port", p});
        const std::string name = "station-" + std::to_string(++starts);
        return std::make_unique<TChild>(Argv("nerid", a), PathOf(name + ".out"), PathOf(name + ".err"));
    };
    std::vector<std::unique_ptr<TChild>> stations;
    for (int st = 0; st < kStations; ++st)
        stations.push_back(station(st));
    TChild follower(Argv("nerid", {"ship", logs[0], logs[1], "--follow", "--db", Pg->Admin(Db)}), PathOf("follow.out"),
                    PathOf("follow.err"));
    const auto recorded = [&] {
        std::size_t n = 0;
        for (const std::string& log : logs)
            n += Lines(log).size();
        return n;
    };

    int kills = 0, interrupts = 0, serverStops = 0;
    bool serverUp = true;
    const double end = NowMs() + 60000.0 + 3000.0 * static_cast<double>(target);
    while (recorded() < target && NowMs() < end) {
        ::usleep(static_cast<useconds_t>(1000 * (800 + pick(2200))));
        const int st = pick(kStations);
        switch (pick(10)) {
        case 0: case 1: case 2:
            if (serverUp) {
                ASSERT_TRUE(Pg->Stop());
                ++serverStops;
            } else {
                ASSERT_TRUE(Pg->Start());
            }
            serverUp = !serverUp;
            break;
        case 3: case 4: case 5:
            stations[st]->Signal(SIGKILL);
            stations[st]->Wait();
            ++kills;
            stations[st] = station(st);
            break;
        case 6: case 7:
            stations[st]->Signal(SIGINT);
            stations[st]->Wait();
            ++interrupts;
            stations[st] = station(st);
            break;
        default:
            break;
        }
    }
    // The end of the shift: the server up, the stations stopped, the follower given the time to catch up.
    if (!serverUp) {
        ASSERT_TRUE(Pg->Start());
    }
    for (auto& s : stations) {
        s->Signal(SIGINT);
        s->Wait();
    }
    std::vector<TSimDumpBoard> boards;
    for (TSim* sim : sims) {
        const std::vector<TSimDumpBoard> b = StopSim(*sim);
        boards.insert(boards.end(), b.begin(), b.end());
    }
    std::set<std::string> keys;
    std::map<std::int64_t, std::vector<nlohmann::json>> byId;
    std::size_t lines = 0;
    for (const std::string& log : logs)
        for (const std::string& l : Lines(log)) {
            ++lines;
            keys.insert(RecordKey(l));
            const nlohmann::json r = nlohmann::json::parse(l);
            if (r.contains("id"))
                byId[r["id"].get<std::int64_t>()].push_back(r);
        }
    for (const double until = NowMs() + 30000; NowMs() < until; ::usleep(100 * 1000))
        if (Q("SELECT count(*) FROM nerid.records") == std::to_string(lines))
            break;
    follower.Signal(SIGINT);
    EXPECT_EQ(follower.Wait().Rc, 0) << ReadText(PathOf("follow.err"));

    std::size_t mismatches = 0, lostInAKill = 0;
    const auto mismatch = [&](const std::string& what) {
        ++mismatches;
        ADD_FAILURE() << what << " (db chaos seed " << seed << ")";
    };
    // Exactly the files' records, each once (the key is the table's primary key: a second copy cannot be there).
    std::set<std::string> held;
    {
        std::istringstream in(Pg->Value("SELECT string_agg(key, ' ') FROM nerid.records", Db));
        for (std::string k; in >> k;)
            held.insert(k);
    }
    if (held != keys)
        mismatch(Format("the database holds %zu records, the files %zu (%zu distinct)", held.size(), lines, keys.size()));
    // What each board holds, by the database, against the simulator.
    const TMemory flash = LinesMemory(package.FL), eeprom = LinesMemory(package.EE);
    for (const TSimDumpBoard& b : boards) {
        const std::int64_t id = b.Identity.Id;
        const bool holds = b.Flash == flash && b.Eeprom == eeprom && b.Resets >= 1;
        TChild ask(Argv("nerid", {"board", std::to_string(id), "--db", Pg->Admin(Db), "--json"}), PathOf("board.out"),
                   PathOf("board.err"));
        const int rc = ask.Wait().Rc;
        const bool known = byId.count(id) > 0;
        if (rc != (known ? 0 : 1)) {
            mismatch(Format("nerid board %lld ends with %d: ", static_cast<long long>(id), rc) +
                     ReadText(PathOf("board.err")));
            continue;
        }
        const bool recordedHolds = known && !nlohmann::json::parse(ReadText(PathOf("board.out")))["holds"].is_null();
        if (recordedHolds && !holds)
            mismatch(Format("board %lld: the database says it holds the package; the board does not", static_cast<long long>(id)));
        else if (holds && !recordedHolds && known)
            mismatch(Format("board %lld holds the package; its records in the database never say so", static_cast<long long>(id)));
        else if (holds && !known)
            ++lostInAKill; // reset, and its station killed before the record was written
    }
    if (lostInAKill > static_cast<std::size_t>(kFixtures * kills))
        mismatch(Format("%zu programmed boards without a record, more than %d kills can explain", lostInAKill, kills));
    std::printf("db chaos: %zu boards, %zu records, %zu in the database, %zu mismatches; %d server stops, %d kills, %d "
                "Ctrl-C; %zu boards reset in a kill's moment before their record; follower: %s",
                boards.size(), lines, held.size(), mismatches, serverStops, kills, interrupts, lostInAKill,
                ReadText(PathOf("follow.out")).c_str());
    EXPECT_GE(lines, static_cast<std::size_t>(kFixtures)) << "the chaos left too few records to judge";
}

// On the operator's terminal: a database away from the start is in the view's head line with the records it has
// not taken and since when, while programming goes on; at the end the station says what is not shipped and where it
// is (the exit code unchanged), and nerid ship sends it later.
TEST_F(DbStationTest, ADatabaseAwayIsInTheHeadLineAndWhatItLacksIsSaidAtTheEnd)
{
    TSim& sim = StartSim(1, {"--replug", "0.3"});
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string away = "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + Db;
    int rc = -1;
    const std::string text =
        RunOnTerminal(Argv("nerid", {"flash", Pkg, "--watch", "--count", "2", "--port", sim.Ports[0], "--log", Log,
                                     "--db", away}),
                      60000, rc, 120);
    EXPECT_EQ(rc, 0) << text << ReadText(PathOf("tty.err"));
    StopSim(sim);
    const std::regex head(R"(DB: 1 not shipped, unreachable since \d\d:\d\d:\d\d \| done 1 \| failed 0 \| skipped 0)");
    EXPECT_TRUE(std::regex_search(text, head)) << text;
    EXPECT_EQ(ReadText(PathOf("tty.err")), "2 records not shipped to the database yet: they are in " + Log +
                                               " (the next start ships them, or nerid ship " + Log + " --db ...)\n");
    TChild ship(Argv("nerid", {"ship", Log, "--db", Pg->Admin(Db)}), PathOf("ship.out"), PathOf("ship.err"));
    EXPECT_EQ(ship.Wait().Rc, 0);
    EXPECT_EQ(ReadText(PathOf("ship.out")), "sent 2, already there 0\n") << ReadText(PathOf("ship.err"));
}

// Refused at start in words, nothing programmed: a password the server refuses; --db without the records file it
// ships from.
TEST_F(DbStationTest, ADatabaseThatRefusesOrNoRecordsFileStopsTheStationAtStart)
{
    TSim& sim = StartSim(1);
    ASSERT_EQ(Pg->Exec("DROP ROLE IF EXISTS stranger; CREATE ROLE stranger LOGIN PASSWORD 'right'"), "");
    ::setenv("PGPASSWORD", "wrong", 1);
    TChild refused(Argv("nerid", {"flash", Pkg, "--watch", "--port", sim.Ports[0], "--log", Log, "--db",
                                  Pg->As("stranger", "", Db)}),
                   PathOf("r.out"), PathOf("r.err"));
    const int rc = refused.Wait().Rc;
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadText(PathOf("r.err")).rfind("the records database at 127.0.0.1:" + std::to_string(Pg->Port()) +
                                                  ", database " + Db + " refuses this station (",
                                              0),
              0u)
        << ReadText(PathOf("r.err"));
    TChild noLog(Argv("nerid", {"flash", Pkg, "--watch", "--port", sim.Ports[0], "--db", Pg->Admin(Db)}),
                 PathOf("n.out"), PathOf("n.err"));
    EXPECT_EQ(noLog.Wait().Rc, 1);
    EXPECT_EQ(ReadText(PathOf("n.err")), "--db needs --log: the records file is what the station ships to the "
                                         "database from (and keeps what it cannot ship yet); add --log FILE\n");
    const std::vector<TSimDumpBoard> boards = StopSim(sim);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_TRUE(boards[0].Frames.empty()); // nothing programmed
}

} // namespace
