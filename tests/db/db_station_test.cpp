// A station shipping its records to the line's database as it works (`nerid flash --watch --log --db`), against
// `nerid sim` boards and the tests' own PostgreSQL server: the server stopped and started again mid-run, the station
// killed and started again; afterwards the database holds exactly the records of the file, each once.
#include "dev/child/child_process.h"
#include "tests/db/pg_server.h"
#include "tests/e2e/sim_tool_fixture.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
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
