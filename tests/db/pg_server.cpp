// The test programs' PostgreSQL server: initdb, pg_ctl, and a superuser reached over TCP with its password.
#include "tests/db/pg_server.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

namespace {

const char kAdmin[] = "nerid_admin";
const char kAdminPassword[] = "admin-pw-for-tests";


// Debian keeps the server's programs out of PATH.
std::string Bin(const std::string& name)
{
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
        if (fs::exists(fs::path(dir) / name))
            return (fs::path(dir) / name).string();
    return name;
}

std::unique_ptr<TPgServer>& Instance()
{
    static std::unique_ptr<TPgServer> s;
    return s;
}

} // namespace

int TPgServer::Run(const std::vector<std::string>& argv, std::string& out) const
{
    // As root, as the postgres user: initdb refuses root, and the data folder must be that user's.
    std::vector<std::string> a;
    if (::geteuid() == 0)
        a = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"};
    a.insert(a.end(), argv.begin(), argv.end());
    std::string cmd;
    for (const std::string& s : a) {
        std::string q = "'";
        for (const char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += q + "' ";
    }
    const std::string log = FDir + "/run.out";
    cmd += "> '" + log + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool TPgServer::Make(std::string& why)
{
    char dir[] = "/tmp/nerid-pg-XXXXXX";
    if (!::mkdtemp(dir)) {
        why = "no temporary folder";
        return false;
    }
    FDir = dir;
    FData = FDir + "/data";
    if (::geteuid() == 0) {
        const passwd* pg = ::getpwnam("postgres");
        if (!pg) {
            why = "no postgres user (install postgresql-15)";
            return false;
        }
        if (::chown(dir, pg->pw_uid, pg->pw_gid) != 0) {
            why = "cannot give the folder to postgres";
            return false;
        }
    }
    {
        std::ofstream(FDir + "/pw") << kAdminPassword << "\n";
        if (::geteuid() == 0)
            if (const passwd* pg = ::getpwnam("postgres"))
                (void)!::chown((FDir + "/pw").c_str(), pg->pw_uid, pg->pw_gid);
    }
    std::string out;
    if (Run({Bin("initdb"), "-D", FData, "-U", kAdmin, "--pwfile=" + FDir + "/pw", "--auth-local=trust",
             "--auth-host=scram-sha-256", "-E", "UTF8", "--no-sync", "--no-instructions"},
            out) != 0) {
        why = "initdb failed: " + out;
        return false;
    }
    FPort = FreePort();
    if (!Start()) {
        why = "the server did not start: " + out;
        return false;
    }
    return true;
}

bool TPgServer::Start()
{
    std::string out;
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(FPort) +
                                " -c unix_socket_directories=" + FDir +
                                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    FRunning = Run({Bin("pg_ctl"), "-D", FData, "-l", FDir + "/server.log", "-w", "-t", "60", "-o", options,
                    "start"},
                   out) == 0;
    return FRunning;
}

bool TPgServer::Stop()
{
    std::string out;
    const bool ok = Run({Bin("pg_ctl"), "-D", FData, "-m", "fast", "-w", "-t", "60", "stop"}, out) == 0;
    FRunning = FRunning && !ok;
    return ok;
}

TPgServer::~TPgServer()
{
    if (FRunning) {
        std::string out;
        Run({Bin("pg_ctl"), "-D", FData, "-m", "immediate", "-w", "stop"}, out);
    }
    std::error_code ec;
    if (!FDir.empty())
        fs::remove_all(FDir, ec);
}

TPgServer* TPgServer::Get()
{
    std::unique_ptr<TPgServer>& s = Instance();
    if (!s) {
        s = std::make_unique<TPgServer>();
        std::string why;
        if (!s->Make(why)) {
            ADD_FAILURE() << "cannot start PostgreSQL for the test: " << why;
            s.reset();
            return nullptr;
        }
        // Stopped when the program ends, whatever the tests did.
        std::atexit([] { Instance().reset(); });
    }
    return s.get();
}

std::string TPgServer::As(const std::string& user, const std::string& password, const std::string& db) const
{
    std::string c = "host=127.0.0.1 port=" + std::to_string(FPort) + " user=" + user + " dbname=" + db +
                    " connect_timeout=10";
    if (!password.empty())
        c += " password=" + password;
    return c;
}

std::string TPgServer::Admin(const std::string& db) const { return As(kAdmin, kAdminPassword, db); }

std::string TPgServer::Exec(const std::string& sql, const std::string& db) const
{
    PGconn* c = PQconnectdb(Admin(db).c_str());
    std::string why;
    if (PQstatus(c) != CONNECTION_OK) {
        why = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            why = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    return why;
}

std::string TPgServer::Value(const std::string& sql, const std::string& db) const
{
    PGconn* c = PQconnectdb(Admin(db).c_str());
    std::string v;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
            v = PQgetvalue(r, 0, 0);
        else if (PQresultStatus(r) != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    } else {
        ADD_FAILURE() << "cannot connect as the superuser: " << PQerrorMessage(c);
    }
    PQfinish(c);
    return v;
}
