// A real PostgreSQL server for the tests of the records database: Debian's postgresql-15, made with initdb in a
// folder of its own under /tmp, listening on 127.0.0.1 at a free port only (its socket in that folder), without
// fsync; started by the first test that needs it and stopped, and its folder removed, when the test program ends
// (also after a failed test). As root (CI), initdb and pg_ctl run as the postgres user, which initdb asks for.
// POSIX; main thread only.
#pragma once

#include <string>
#include <vector>

// A TCP port on 127.0.0.1 that nothing listens on now (0 when the system gives none): a server that is away.
int FreePort();

class TPgServer {
public:
    // The one server of the test program, started on first use; a server that cannot be started fails the test
    // that asked (the text says why) and returns nullptr.
    static TPgServer* Get();

    // The superuser's connection string to database db ("host=127.0.0.1 port=P user=nerid_admin password=...").
    std::string Admin(const std::string& db = "postgres") const;
    // A connection string for user to db with password (none: PGPASSWORD or nothing).
    std::string As(const std::string& user, const std::string& password, const std::string& db) const;
    int Port() const { return FPort; }
    // Runs sql as the superuser in db; the error's words when it fails, else empty.
    std::string Exec(const std::string& sql, const std::string& db = "postgres") const;
    // The first column of the first row of a query as the superuser, as text ("" when none).
    std::string Value(const std::string& sql, const std::string& db = "postgres") const;

    // Stops the server (pg_ctl stop) and starts it again on the same port: a server that went away and came back.
    bool Stop();
    bool Start();

    TPgServer() = default; // not started: Get() makes the one of the program
    ~TPgServer();

private:
    bool Make(std::string& why);
    int Run(const std::vector<std::string>& argv, std::string& out) const;

    std::string FDir, FData;
    int FPort = 0;
    bool FRunning = false;
};
