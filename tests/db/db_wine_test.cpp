// The Windows nerid (the mingw build, under wine) against the tests' own PostgreSQL server: wine's odbc32 hands ODBC
// to the host's unixODBC and PostgreSQL's ODBC driver, as a Windows station's odbc32 hands it to psqlODBC. A native
// program, run by the Windows tests (ctest --preset mingw) with the Windows build's folder and wine's launcher in
// its environment: NERID_WINDOWS_BIN, NERID_WINE_EXEC, WINEPREFIX; NERID_BUILD_DIR for the native tools.
#include "dev/child/child_process.h"
#include "tests/db/pg_server.h"
#include "tests/package/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Repeated(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// PostgreSQL's Unicode ODBC driver as Debian's odbc-postgresql installs it.
const char kDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

class DbWineTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        for (const char* v : {"NERID_WINDOWS_BIN", "NERID_WINE_EXEC", "WINEPREFIX", "NERID_BUILD_DIR"})
            ASSERT_FALSE(Env(v).empty()) << v << " is not set: the Windows tests (ctest --preset mingw) run this";
        ASSERT_TRUE(std::filesystem::exists(kDriver)) << kDriver << " is missing: install odbc-postgresql";
        Pg = TPgServer::Get();
        ASSERT_NE(Pg, nullptr);
        Db = "wine" + std::to_string(::getpid()) + "_" + std::to_string(++Count);
        ASSERT_EQ(Pg->Exec("CREATE DATABASE " + Db), "");
        // The driver manager's list of drivers of the test's own: the driver without its log files (the
        // connection string cannot stop those).
        std::ofstream(PathOf("odbcinst.ini")) << "[PostgreSQL Unicode]\nDriver=" << kDriver
                                              << "\nCommLog=0\nDebug=0\n";
        ::setenv("ODBCSYSINI", Dir.c_str(), 1);
        ::setenv("WINEDEBUG", "-all", 1);
    }
    void TearDown() override
    {
        ::unsetenv("ODBCSYSINI");
        TempDirTest::TearDown();
    }
    struct TRun {
        int Rc;
        std::string Out, Err;
    };
    TRun Run(std::vector<std::string> argv, const std::string& name)
    {
        TChild c(argv, PathOf(name + ".out"), PathOf(name + ".err"));
        const int rc = c.Wait().Rc;
        return {rc, ReadText(PathOf(name + ".out")), ReadText(PathOf(name + ".err"))};
    }
    // nerid.exe under wine, and the native nerid.
    std::vector<std::string> Windows(const std::vector<std::string>& args) const
    {
        std::vector<std::string> a = {Env("NERID_WINE_EXEC"), Env("NERID_WINDOWS_BIN") + "/nerid.exe"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }
    std::vector<std::string> Native(const std::vector<std::string>& args) const
    {
        std::vector<std::string> a = {Env("NERID_BUILD_DIR") + "/bin/nerid"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }
    std::string Q(const std::string& sql) { return Pg->Value(sql, Db); }
    // A file of the test's folder as a Windows program names it (wine's drive Z: is the root; a name that begins
    // with / would be an option to a Windows program).
    std::string WinPath(const std::string& name) const { return "Z:" + PathOf(name); }

    TPgServer* Pg = nullptr;
    std::string Db;
    static inline int Count = 0;
};

// Records sent from Windows are the records the Linux tool sends, under the same keys (a file carried from one to the
// other adds nothing); the questions answer alike, Cyrillic words included; the keyword form and the URI both reach
// the server; refusals and a server that is away are said in the same words.
TEST_F(DbWineTest, WindowsShipsAndAsksAsLinuxDoes)
{
    const std::vector<std::string> records = {
        R"x({"port":"COM5","state":"needed","result":"programmed","words":"programmed","code":"","id":300,)x"
        R"x("package":{"name":"SAMPLE","version":"1.05","digest":"ab12"},"station":"win-1",)x"
        R"x("finished":"2026-12-14T03:04:05.678Z"})x",
        R"x({"port":"COM6","state":"needed","result":"not answering","words":"устройство не отвечает: строка 2",)x"
        R"x("code":"0xF002","id":301,"package":{"name":"ПРОБА","version":"1.05"},"station":"win-1",)x"
        R"x("finished":"2026-12-14T03:05:00.000Z"})x",
        // Words longer than the Windows client reads in one part (2,047 UTF-16 units): "skipped ёёё...".
        R"x({"port":"COM5","state":"not required","result":"skipped","words":"skipped )x" + Repeated("ё", 3000) +
            R"x(","code":"","id":302,"station":"win-2","finished":"2026-12-14T03:06:00.000Z"})x"};
    {
        std::ofstream f(PathOf("win.jsonl"), std::ios::binary);
        for (const std::string& r : records)
            f << r << "\r\n"; // as a Windows editor may leave it
    }
    TRun r = Run(Windows({"ship", WinPath("win.jsonl"), "--db", Pg->Admin(Db)}), "ship");
    ASSERT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "sent 3, already there 0\r\n");
    EXPECT_EQ(Q("SELECT words FROM nerid.records WHERE board_id = 301"), "устройство не отвечает: строка 2");
    EXPECT_EQ(Q("SELECT package_name FROM nerid.records WHERE board_id = 301"), "ПРОБА");
    EXPECT_EQ(Q("SELECT length(words) FROM nerid.records WHERE board_id = 302"), "3008");
    r = Run(Native({"ship", PathOf("win.jsonl"), "--db", Pg->Admin(Db)}), "native");
    EXPECT_EQ(r.Out, "sent 0, already there 3\n") << r.Err;

    // The same answers as the Linux tool's (the console's line ends aside).
    for (const std::vector<std::string>& question :
         {std::vector<std::string>{"board", "300"}, {"board", "0x12D", "--json"}, {"board", "302", "--json"},
          {"line", "--since", "1000d"},
          {"line", "--since", "1000d", "--json"}}) {
        std::vector<std::string> args = question;
        args.insert(args.end(), {"--db", Pg->Admin(Db)});
        const TRun w = Run(Windows(args), "w");
        const TRun n = Run(Native(args), "n");
        std::string out = w.Out;
        for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;)
            out.erase(at, 1);
        EXPECT_EQ(w.Rc, n.Rc) << question[0];
        EXPECT_EQ(out, n.Out) << w.Err;
    }

    // The URI form, the password from PGPASSWORD.
    ASSERT_EQ(Pg->Exec("DROP ROLE IF EXISTS station; CREATE ROLE station LOGIN PASSWORD 'pässword'"), "");
    ASSERT_EQ(Pg->Exec("GRANT USAGE ON SCHEMA nerid TO station; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA nerid TO "
                       "station",
                       Db),
              "");
    const std::string uri = "postgresql://station@127.0.0.1:" + std::to_string(Pg->Port()) + "/" + Db;
    ::setenv("PGPASSWORD", "pässword", 1);
    r = Run(Windows({"ship", WinPath("win.jsonl"), "--db", uri}), "uri");
    EXPECT_EQ(r.Out, "sent 0, already there 3\r\n") << r.Err;
    // Refused, and away, in the words the Linux tool uses.
    ::setenv("PGPASSWORD", "wrong", 1);
    r = Run(Windows({"ship", WinPath("win.jsonl"), "--db", uri}), "wrong");
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(r.Rc, 1);
    const std::string server = "127.0.0.1:" + std::to_string(Pg->Port()) + ", database " + Db;
    EXPECT_EQ(r.Err.rfind("the records database at " + server + " refuses this station (", 0), 0u) << r.Err;
    ASSERT_EQ(Pg->Exec("REVOKE INSERT ON nerid.records FROM station", Db), "");
    std::ofstream(PathOf("new.jsonl")) << R"x({"port":"COM7","result":"programmed","id":9})x" << "\n";
    r = Run(Windows({"ship", WinPath("new.jsonl"), "--db", uri + "?password=p%C3%A4ssword"}), "noinsert");
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err.rfind("the records database at " + server + " refuses sending records (", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find("the station's role needs insert and select on nerid.records"), std::string::npos) << r.Err;
    const int away = FreePort();
    r = Run(Windows({"ship", WinPath("new.jsonl"), "--db", "host=127.0.0.1 port=" + std::to_string(away) +
                                                              " dbname=" + Db + " user=station"}),
            "away");
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err.rfind("cannot reach the records database at 127.0.0.1:" + std::to_string(away) + ", database " +
                              Db + " (",
                          0),
              0u)
        << r.Err;
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "3");
}

// A Windows station ships as it programs: a board of `nerid sim` behind a COM port of wine's, the station with
// --log and --db; the database then holds exactly the file's records, which the Linux tool finds all there, and says
// what each programmed board holds.
TEST_F(DbWineTest, AWindowsStationShipsItsRecordsAsItProgramsThem)
{
    const std::string pkg = PathOf("pkg.hex"), log = PathOf("station.jsonl");
    const TRun gen = Run({Env("NERID_BUILD_DIR") + "/bin/nerid-sample-firmware", "-o", pkg, "--flash-bytes", "256",
                          "--eeprom-bytes", "128"},
                         "gen");
    ASSERT_EQ(gen.Rc, 0) << gen.Err;
    const std::string root = Env("NERID_SOURCE_DIR");
    ASSERT_FALSE(root.empty()) << "NERID_SOURCE_DIR is not set";
    std::vector<std::string> argv = {"/usr/bin/env", "python3", root + "/dev/wine/with_com_port.py", "COM6", "--peer", "python3",
                                     root + "/tests/win32/sim_relay.py", PathOf("sim.status"), PathOf("sim.dump")};
    const std::vector<std::string> sim = Native({"sim", "--count", "1", "--replug", "0.3", "--dump", PathOf("sim.dump")});
    argv.insert(argv.end(), sim.begin(), sim.end());
    argv.push_back("--");
    const std::vector<std::string> station = Windows(
        {"flash", WinPath("pkg.hex"), "--watch", "--port", "COM6", "--json", "--count", "2", "--log",
         WinPath("station.jsonl"), "--db", Pg->Admin(Db)});
    argv.insert(argv.end(), station.begin(), station.end());
    const TRun r = Run(argv, "station");
    ASSERT_EQ(r.Rc, 0) << r.Err << ReadText(PathOf("sim.status"));
    std::vector<nlohmann::json> lines;
    std::istringstream in(ReadText(log));
    for (std::string l; std::getline(in, l);)
        lines.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(lines.size(), 2u) << ReadText(log);
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records"), "2");
    EXPECT_EQ(Q("SELECT count(*) FROM nerid.records WHERE port = 'COM6' AND result = 'programmed'"), "2");
    const TRun again = Run(Native({"ship", log, "--db", Pg->Admin(Db)}), "again");
    EXPECT_EQ(again.Out, "sent 0, already there 2\n") << again.Err;
    for (const nlohmann::json& l : lines) {
        const TRun b = Run(Native({"board", std::to_string(l["id"].get<long long>()), "--db", Pg->Admin(Db), "--json"}),
                           "board");
        ASSERT_EQ(b.Rc, 0) << b.Err;
        const nlohmann::json j = nlohmann::json::parse(b.Out);
        EXPECT_EQ(j["holds"]["port"], "COM6");
        EXPECT_EQ(j["holds"]["finished"], l["finished"]);
    }
}

} // namespace
