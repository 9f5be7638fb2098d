// The line's records database against a real PostgreSQL server (tests/db/pg_server.h): `nerid ship` and `nerid db
// init` as processes, what they leave in the database read back with SQL, every refusal in words.
#include "base/format.h"
#include "db/records_db.h"
#include "dev/child/child_process.h"
#include "tests/db/pg_server.h"
#include "tests/env_number.h"
#include "tests/package/test_files.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records as stations wrote them: one of today's with every field, an old one without station and finished (a
// batch's), and one of another board; a line a crash cut off between them.
const std::vector<std::string> kRecords = {
    R"x({"port":"/dev/ttyFIXTURE0","state":"needed","result":"programmed","words":"programmed","code":"","id":300,)x"
    R"x("version_before":"1.00","duration_ms":4100,"resends":0,"latency_ms":1,"package":{"name":"SAMPLE",)x"
    R"x("version":"1.05","checksum":"0x3735","digest":"ab12"},"station":"line-1","finished":"2026-12-14T03:04:05.678Z"})x",
    R"x({"port":"/dev/ttyFIXTURE1","state":"needed","result":"not answering","words":"the device stopped answering: )x"
    R"x(flash line 2 (address 0x0480)","code":"0xF002","id":301,"version_before":"1.00","duration_ms":2200,)x"
    R"x("resends":3,"latency_ms":null,"package":{"name":"SAMPLE","version":"1.05","checksum":"0x3735","digest":null}})x",
    R"x({"port":"/dev/ttyFIXTURE0","state":"not required","result":"skipped","words":"skipped","code":"","id":302,)x"
    R"x("version_before":"1.05","duration_ms":0,"resends":0,"latency_ms":null,"package":{"name":"SAMPLE",)x"
    R"x("version":"1.05","checksum":"0x3735","digest":"ab12"},"station":"line-2","finished":"2026-12-14T03:09:00.000Z"})x",
};

class DbTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Pg = TPgServer::Get();
        ASSERT_NE(Pg, nullptr);
        const char* b = std::getenv("NERID_BUILD_DIR");
        ASSERT_NE(b, nullptr) << "NERID_BUILD_DIR is not set";
        Nerid = (std::filesystem::path(b) / "bin" / "nerid").string();
        // A database of the test's own.
        Db = "line" + std::to_string(++Count);
        ASSERT_EQ(Pg->Exec("CREATE DATABASE " + Db), "");
    }
    struct TRun {
        int Rc;
        std::string Out, Err;
    };
    TRun Run(const std::vector<std::string>& args, const std::string& password = "")
    {
        std::vector<std::string> a = {Nerid};
        a.insert(a.end(), args.begin(), args.end());
        if (!password.empty())
            ::setenv("PGPASSWORD", password.c_str(), 1);
        TChild c(a, PathOf("out"), PathOf("err"));
        const int rc = c.Wait().Rc;
        ::unsetenv("PGPASSWORD");
        return {rc, ReadText(PathOf("out")), ReadText(PathOf("err"))};
    }
    // A records file of these lines (and a cut one after the first).
    std::string File(const std::string& name, const std::vector<std::string>& lines)
    {
        std::ofstream f(PathOf(name), std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            f << lines[i] << "\n";
            if (i == 0)
                f << R"x({"port":"/dev/ttyFIXTURE2","state":"nee)x" << "\n";
        }
        return PathOf(name);
    }
    std::string Q(const std::string& sql) { return Pg->Value(sql, Db); }

    TPgServer* Pg = nullptr;
    std::string Nerid, Db;
    static inline int Count = 0;
};

// A file sent twice: every record once with its fields typed, the second time nothing new; the cut line left out and
// said. Then a role with only insert and select ships another file into the schema nerid db init made.
TEST_F(DbTest, AFileSentTwiceHoldsEachRecordOnceWithItsFieldsTyped)
{
    const std::string f = File("a.jsonl", kRecords);
    const std::string admin = Pg->Admin(Db);
    TRun r = Run({"ship", f, "--db", admin});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "sent 3, already there 0, 1 line without a record left out\n");
    r = Run({"ship", f, "--db", admin});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "sent 0, already there 3, 1 line without a record left out\n");
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "3");
    EXPECT_EQ(Q("SELECT version FROM nerid.schema_version"), "1");
    // Field by field, from the record of board 300.
    EXPECT_EQ(Q("SELECT concat_ws('|', port, station, state, result, words, code, package_name, package_version, "
                "package_digest, duration_ms, resends, latency_ms) FROM nerid.records WHERE board_id = 300"),
              "/dev/ttyFIXTURE0|line-1|needed|programmed|programmed||SAMPLE|1.05|ab12|4100|0|1");
    EXPECT_EQ(Q("SELECT finished = '2026-12-14T03:04:05.678Z'::timestamptz FROM nerid.records WHERE board_id = 300"),
              "t");
    EXPECT_EQ(Q("SELECT record->>'version_before' FROM nerid.records WHERE board_id = 300"), "1.00");
    // The old record: no station, no time, no digest, as null.
    EXPECT_EQ(Q("SELECT (station IS NULL)::text || (finished IS NULL)::text || (package_digest IS NULL)::text || code "
                "FROM nerid.records WHERE board_id = 301"),
              "truetruetrue0xF002");
    // The key is the line's own.
    EXPECT_EQ(Q("SELECT key FROM nerid.records WHERE board_id = 302"), RecordKey(kRecords[2]));

    // The least a station's role needs.
    ASSERT_EQ(Pg->Exec("CREATE ROLE station LOGIN PASSWORD 'station-pw'"), "");
    ASSERT_EQ(Pg->Exec("GRANT USAGE ON SCHEMA nerid TO station; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA nerid TO "
                       "station",
                       Db),
              "");
    std::vector<std::string> more = kRecords;
    more[0].replace(more[0].find("\"id\":300"), 8, "\"id\":303");
    r = Run({"ship", File("b.jsonl", more), "--db", Pg->As("station", "", Db)}, "station-pw");
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "sent 1, already there 2, 1 line without a record left out\n");
}

// nerid board: what board 300 holds is its last programmed record's package, though a later pass failed; its history
// newest first across stations, a batch's record (no time) last; the same by its hex ID; an unknown board is said.
TEST_F(DbTest, BoardSaysWhatItHoldsAndItsHistoryNewestFirst)
{
    std::vector<std::string> lines = kRecords;
    // Board 300 again: an older programmed pass on line-2 with 1.04, and a later failed one.
    std::string older = kRecords[0];
    older.replace(older.find("\"version\":\"1.05\""), 16, "\"version\":\"1.04\"");
    older.replace(older.find("line-1"), 6, "line-2");
    older.replace(older.find("2026-12-14T03:04:05.678Z"), 24, "2026-12-13T22:00:00.000Z");
    std::string failed = kRecords[1];
    failed.replace(failed.find("\"id\":301"), 8, "\"id\":300");
    failed.pop_back();
    failed += R"x(,"station":"line-3","finished":"2026-12-14T05:00:00.000Z"})x";
    lines.push_back(older);
    lines.push_back(failed);
    ASSERT_EQ(Run({"ship", File("b.jsonl", lines), "--db", Pg->Admin(Db)}).Rc, 0);

    for (const char* id : {"300", "0x12C"}) {
        SCOPED_TRACE(id);
        const TRun r = Run({"board", id, "--db", Pg->Admin(Db), "--json"});
        ASSERT_EQ(r.Rc, 0) << r.Err;
        const nlohmann::json j = nlohmann::json::parse(r.Out);
        EXPECT_EQ(j["board"], 300);
        EXPECT_EQ(j["holds"], nlohmann::json({{"name", "SAMPLE"},
                                              {"version", "1.05"},
                                              {"digest", "ab12"},
                                              {"station", "line-1"},
                                              {"port", "/dev/ttyFIXTURE0"},
                                              {"finished", "2026-12-14T03:04:05.678Z"}}));
        ASSERT_EQ(j["history"].size(), 3u);
        EXPECT_EQ(j["history"][0]["station"], "line-3");
        EXPECT_EQ(j["history"][0]["result"], "not answering");
        EXPECT_EQ(j["history"][1]["station"], "line-1");
        EXPECT_EQ(j["history"][2]["package"]["version"], "1.04");
    }
    TRun r = Run({"board", "300", "--db", Pg->Admin(Db)});
    EXPECT_EQ(r.Rc, 0);
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')),
              "board 300 (ID 0000012C): holds SAMPLE 1.05 (digest ab12), programmed on line-1 at /dev/ttyFIXTURE0, "
              "2026-12-14T03:04:05.678Z");
    r = Run({"board", "999", "--db", Pg->Admin(Db)});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Out, "board 999 (ID 000003E7): no record in the database\n");
    r = Run({"board", "12C", "--db", Pg->Admin(Db)});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "nerid board: 12C is no board ID: give it as the records do (300) or in hex with 0x (0x12C)\n");
}

// A shift of known records, minutes before now: nerid line sums them per station and fixture, field by field, ranks a
// fixture's failure reasons by kind and line with the newest words, leaves out what is older than --since, and puts
// a batch's records (no station, no time: the time they were shipped) under no station.
TEST_F(DbTest, LineSumsUpEachStationAndFixtureAndRanksTheFailures)
{
    const double now = static_cast<double>(std::time(nullptr));
    const auto ago = [&](double minutes) {
        const auto t = static_cast<std::time_t>(now - minutes * 60);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        return std::string(text);
    };
    int id = 1000;
    const auto record = [&](const char* station, const char* port, const char* result, const char* code,
                            const std::string& words, double minutes) {
        nlohmann::ordered_json r = {{"port", port}, {"state", "needed"}, {"result", result}, {"words", words},
                                    {"code", code}, {"id", ++id}, {"package", {{"name", "SAMPLE"}, {"version", "1.05"}}}};
        if (*station) {
            r["station"] = station;
            r["finished"] = ago(minutes);
        }
        return r.dump();
    };
    const std::string a = "/dev/ttyFIXTURE0", b = "/dev/ttyFIXTURE1";
    const std::vector<std::string> lines = {
        record("line-1", a.c_str(), "programmed", "", "programmed", 60),
        record("line-1", a.c_str(), "programmed", "", "programmed", 50),
        record("line-1", a.c_str(), "not answering", "0xF002", "stopped answering: flash line 2 (older)", 45),
        record("line-1", a.c_str(), "programmed", "", "programmed", 40),
        record("line-1", a.c_str(), "port gone", "0xF005", "the port went away: flash line 5", 38),
        record("line-1", a.c_str(), "not answering", "0xF002", "stopped answering: flash line 2", 35),
        record("line-1", a.c_str(), "skipped", "", "skipped", 32),
        record("line-1", a.c_str(), "programmed", "", "programmed", 30),
        record("line-1", b.c_str(), "programmed", "", "programmed", 20),
        record("line-2", a.c_str(), "skipped", "", "skipped", 5),
        record("line-2", a.c_str(), "not answering", "0xF001", "from yesterday's shift", 600),
        record("", "/dev/ttyFIXTURE9", "refused", "0xE001", "the device answers, but did not take a line", 0),
    };
    ASSERT_EQ(Run({"ship", File("shift.jsonl", lines), "--db", Pg->Admin(Db)}).Rc, 0);

    TRun r = Run({"line", "--db", Pg->Admin(Db), "--json"});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["since_s"], 8 * 3600);
    const nlohmann::json& stations = j["stations"];
    ASSERT_EQ(stations.size(), 3u) << j.dump(2);
    // The batch's record: no station, its time the shipping's.
    EXPECT_EQ(stations[0]["station"], "");
    EXPECT_EQ(stations[0]["failed"], 1);
    EXPECT_EQ(stations[0]["yield_percent"], 0.0);
    EXPECT_EQ(stations[0]["fixtures"][0]["failures"],
              nlohmann::json::parse(R"x([{"result":"refused","code":"0xE001","count":1,
                                         "words":"the device answers, but did not take a line"}])x"));
    const nlohmann::json& one = stations[1];
    EXPECT_EQ(one["station"], "line-1");
    // 9 results, 5 programmed of 7 that needed it, between 60 and 20 minutes ago: 8 intervals over 40 minutes.
    EXPECT_EQ(one["records"], 9);
    EXPECT_EQ(one["programmed"], 5);
    EXPECT_EQ(one["failed"], 3);
    EXPECT_EQ(one["skipped"], 1);
    EXPECT_EQ(one["yield_percent"], 62.5);
    EXPECT_EQ(one["boards_per_hour"], 12.0);
    EXPECT_EQ(one["first"], ago(60));
    EXPECT_EQ(one["last"], ago(20));
    ASSERT_EQ(one["fixtures"].size(), 2u);
    const nlohmann::json& worn = one["fixtures"][0];
    EXPECT_EQ(worn["port"], a);
    EXPECT_EQ(worn["records"], 8);
    EXPECT_EQ(worn["programmed"], 4);
    EXPECT_EQ(worn["failed"], 3);
    EXPECT_EQ(worn["skipped"], 1);
    EXPECT_EQ(worn["yield_percent"], 57.1);
    EXPECT_EQ(worn["boards_per_hour"], 14.0); // 7 intervals over 30 minutes
    EXPECT_EQ(worn["failures"], nlohmann::json::parse(R"x([
        {"result":"not answering","code":"0xF002","count":2,"words":"stopped answering: flash line 2"},
        {"result":"port gone","code":"0xF005","count":1,"words":"the port went away: flash line 5"}])x"));
    const nlohmann::json& single = one["fixtures"][1];
    EXPECT_EQ(single["port"], b);
    EXPECT_EQ(single["records"], 1);
    EXPECT_EQ(single["yield_percent"], 100.0);
    EXPECT_TRUE(single["boards_per_hour"].is_null()); // one result is no rate
    EXPECT_EQ(single["failures"].size(), 0u);
    // line-2: yesterday's failure is out of the 8 hours; one skipped board has no yield.
    EXPECT_EQ(stations[2]["station"], "line-2");
    EXPECT_EQ(stations[2]["records"], 1);
    EXPECT_EQ(stations[2]["failed"], 0);
    EXPECT_TRUE(stations[2]["yield_percent"].is_null());

    r = Run({"line", "--db", Pg->Admin(Db), "--since", "11h", "--json"});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    const nlohmann::json longer = nlohmann::json::parse(r.Out)["stations"][2];
    EXPECT_EQ(longer["records"], 2);
    EXPECT_EQ(longer["failed"], 1);
    EXPECT_EQ(longer["first"], ago(600));

    r = Run({"line", "--db", Pg->Admin(Db), "--since", "90m"});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    // The line as a whole: from an hour ago to the batch's record, shipped just now.
    EXPECT_EQ(r.Out, "the line over the last 90m: 11 records, 5 programmed, 4 failed, 2 skipped, yield 55.6 %, "
                     "10.0 boards/h\n"
                     "(no station): 1 record, 0 programmed, 1 failed, 0 skipped, yield 0.0 %, - boards/h\n"
                     "  /dev/ttyFIXTURE9: 1 record, 0 programmed, 1 failed, 0 skipped, yield 0.0 %, - boards/h\n"
                     "    1 refused 0xE001: the device answers, but did not take a line\n"
                     "line-1: 9 records, 5 programmed, 3 failed, 1 skipped, yield 62.5 %, 12.0 boards/h\n"
                     "  /dev/ttyFIXTURE0: 8 records, 4 programmed, 3 failed, 1 skipped, yield 57.1 %, 14.0 boards/h\n"
                     "    2 not answering 0xF002: stopped answering: flash line 2\n"
                     "    1 port gone 0xF005: the port went away: flash line 5\n"
                     "  /dev/ttyFIXTURE1: 1 record, 1 programmed, 0 failed, 0 skipped, yield 100.0 %, - boards/h\n"
                     "line-2: 1 record, 0 programmed, 0 failed, 1 skipped, yield -, - boards/h\n"
                     "  /dev/ttyFIXTURE0: 1 record, 0 programmed, 0 failed, 1 skipped, yield -, - boards/h\n");

    ASSERT_EQ(Pg->Exec("CREATE DATABASE " + Db + "_empty"), "");
    r = Run({"line", "--db", Pg->Admin(Db + "_empty"), "--since", "1s"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Out.rfind("no record in the last 1s at 127.0.0.1:", 0), 0u) << r.Out;
    r = Run({"line", "--db", Pg->Admin(Db), "--since", "8 hours"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "nerid line: --since 8 hours is no stretch of time: give it as 8h, 30m, 2d or 90s\n");
}

// nerid ship --follow sends what is appended to a file as it comes: a line being written waits for its end, a line
// a crash cut off is left out and counted, a server that goes away is said and caught up with when it is back; Ctrl-C
// ends it with what it sent.
TEST_F(DbTest, FollowSendsEachWholeLineAsItIsAppendedAcrossTheServerAwayAndBack)
{
    const std::string file = PathOf("growing.jsonl");
    const auto append = [&](const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::app) << text;
    };
    const auto waitFor = [&](const std::string& count) {
        for (int i = 0; i < 200 && Q("SELECT count(*) FROM nerid.records") != count; ++i)
            ::usleep(50 * 1000);
        return Q("SELECT count(*) FROM nerid.records");
    };
    const auto numbered = [](int id) {
        nlohmann::json r = nlohmann::json::parse(kRecords[0]);
        r["id"] = id;
        return r.dump() + "\n";
    };
    ASSERT_EQ(Run({"db", "init", "--db", Pg->Admin(Db)}).Rc, 0);
    append(numbered(1) + numbered(2));
    TChild follower({Nerid, "ship", file, "--follow", "--db", Pg->Admin(Db)}, PathOf("f.out"), PathOf("f.err"));
    EXPECT_EQ(waitFor("2"), "2") << ReadText(PathOf("f.err"));
    // Half a line: nothing until its end comes.
    const std::string third = numbered(3);
    append(third.substr(0, 40));
    ::usleep(800 * 1000);
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "2");
    append(third.substr(40) + R"x({"port":"/dev/ttyFIXTURE2","state":"nee)x" "\n");
    EXPECT_EQ(waitFor("3"), "3");
    EXPECT_EQ(Q("SELECT board_id FROM nerid.records ORDER BY shipped DESC, board_id DESC LIMIT 1"), "3");
    // The server away: records wait, and are sent when it is back.
    ASSERT_TRUE(Pg->Stop());
    append(numbered(4) + numbered(5));
    bool said = false;
    for (int i = 0; i < 200 && !said; ++i, ::usleep(50 * 1000))
        said = ReadText(PathOf("f.err")).find("the records database does not answer since ") != std::string::npos;
    EXPECT_TRUE(said) << ReadText(PathOf("f.err"));
    ASSERT_TRUE(Pg->Start());
    EXPECT_EQ(waitFor("5"), "5") << ReadText(PathOf("f.err"));
    follower.Signal(SIGINT);
    EXPECT_EQ(follower.Wait().Rc, 0) << ReadText(PathOf("f.err"));
    EXPECT_EQ(ReadText(PathOf("f.out")), "sent 5, already there 0, 1 line without a record left out\n");
    EXPECT_NE(ReadText(PathOf("f.err")).find("the records database answers again\n"), std::string::npos)
        << ReadText(PathOf("f.err"));
}

// A backlog caught up with: a records file of many records (a station's week while the database was away) sent to
// an empty database, each once, and sent again without a new one. NERID_DB_BACKLOG sets its size (./run bench db
// sends 100,000); the records a second are said, never judged here.
TEST_F(DbTest, ABacklogIsSentEachRecordOnce)
{
    const std::size_t n = EnvNumber("NERID_DB_BACKLOG", 3000);
    {
        std::ofstream f(PathOf("backlog.jsonl"), std::ios::binary);
        nlohmann::json r = nlohmann::json::parse(kRecords[0]);
        for (std::size_t i = 0; i < n; ++i) {
            r["id"] = 100000 + i;
            r["port"] = "/dev/ttyFIXTURE" + std::to_string(i % 8);
            f << r.dump() << "\n";
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    TRun r = Run({"ship", PathOf("backlog.jsonl"), "--db", Pg->Admin(Db)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.Rc, 0) << r.Err;
    const std::string count = Thousands(n);
    EXPECT_EQ(r.Out, "sent " + count + ", already there 0\n");
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), std::to_string(n));
    EXPECT_EQ(Q("SELECT count(DISTINCT board_id) FROM nerid.records"), std::to_string(n));
    // Again, as a station started over its whole file: only the keys are asked for.
    const auto t1 = std::chrono::steady_clock::now();
    r = Run({"ship", PathOf("backlog.jsonl"), "--db", Pg->Admin(Db)});
    const double again = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    EXPECT_EQ(r.Out, "sent 0, already there " + count + "\n");
    std::printf("db catch-up: %zu records in %.2f s, %.0f records a second; the same file again in %.2f s\n", n,
                seconds, static_cast<double>(n) / seconds, again);
}

// Refused at start, in words naming the server and what to do: a wrong password, a role that may not insert, a
// schema this nerid does not know, a role that may not make a missing schema; a server that does not answer is
// unreachable. Nothing is sent.
TEST_F(DbTest, RefusalsAtStartSayWhoRefusedAndWhatToDo)
{
    const std::string f = File("a.jsonl", kRecords);
    ASSERT_EQ(Run({"db", "init", "--db", Pg->Admin(Db)}).Rc, 0);
    ASSERT_EQ(Pg->Exec("DROP ROLE IF EXISTS reader; CREATE ROLE reader LOGIN PASSWORD 'reader-pw'"), "");
    ASSERT_EQ(Pg->Exec("GRANT USAGE ON SCHEMA nerid TO reader; GRANT SELECT ON ALL TABLES IN SCHEMA nerid TO reader",
                       Db),
              "");
    const std::string server = "127.0.0.1:" + std::to_string(Pg->Port()) + ", database " + Db;
    struct TCase {
        const char* what;
        std::string conninfo, password, words;
    };
    const int deadPort = Pg->Port() == 1 ? 2 : 1; // nothing listens on port 1 here
    for (const TCase& c : {
             TCase{"a wrong password", Pg->As("reader", "", Db), "wrong",
                   "the records database at " + server + " refuses this station ("},
             TCase{"no insert", Pg->As("reader", "", Db), "reader-pw",
                   "the records database at " + server + " refuses sending records ("},
             TCase{"no server", "host=127.0.0.1 port=" + std::to_string(deadPort) + " dbname=x user=y connect_timeout=5",
                   "", "cannot reach the records database at 127.0.0.1:" + std::to_string(deadPort) + ", database x ("},
         }) {
        SCOPED_TRACE(c.what);
        const TRun r = Run({"ship", f, "--db", c.conninfo}, c.password);
        EXPECT_EQ(r.Rc, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err.rfind(c.words, 0), 0u) << r.Err;
    }
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "0");

    // A schema of a newer nerid.
    ASSERT_EQ(Pg->Exec("UPDATE nerid.schema_version SET version = 2", Db), "");
    TRun r = Run({"ship", f, "--db", Pg->Admin(Db)});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "the records database at " + server +
                         " holds schema version 2, newer than this nerid knows (1): update nerid on this station\n");
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "0");

    // No schema, and a role that may not make one.
    const std::string bare = Db + "_bare";
    ASSERT_EQ(Pg->Exec("CREATE DATABASE " + bare), "");
    ASSERT_EQ(Pg->Exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC; REVOKE CREATE ON DATABASE " + bare +
                           " FROM PUBLIC",
                       bare),
              "");
    r = Run({"ship", f, "--db", Pg->As("reader", "", bare)}, "reader-pw");
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "the records database at 127.0.0.1:" + std::to_string(Pg->Port()) + ", database " + bare +
                         " has no nerid schema and this role may not make it: run nerid db init --db with a role that "
                         "may (docs/factory.md)\n");
}

// Shippers at once over the same records on a database without a schema: the schema is made once, and each record
// is in it once, however the shippers met.
TEST_F(DbTest, ShippersAtOnceLeaveEachRecordOnce)
{
    std::vector<std::string> many;
    for (int k = 0; k < 300; ++k) {
        std::string r = kRecords[k % 3];
        const std::size_t at = r.find("\"id\":");
        r.replace(at, r.find(',', at) - at, "\"id\":" + std::to_string(1000 + k));
        many.push_back(r);
    }
    const std::string f = File("many.jsonl", many);
    std::vector<std::unique_ptr<TChild>> shippers;
    for (int k = 0; k < 3; ++k)
        shippers.push_back(std::make_unique<TChild>(
            std::vector<std::string>{Nerid, "ship", f, "--db", Pg->Admin(Db)}, PathOf("out" + std::to_string(k)),
            PathOf("err" + std::to_string(k))));
    std::size_t sent = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(shippers[k]->Wait().Rc, 0) << ReadText(PathOf("err" + std::to_string(k)));
        const std::string out = ReadText(PathOf("out" + std::to_string(k)));
        sent += std::stoul(out.substr(5)); // "sent N, ..."
    }
    EXPECT_EQ(sent, 300u);
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "300");
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.schema_version"), "1");
}

} // namespace
