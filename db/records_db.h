// A line of stations' records in one PostgreSQL database: each record of a station's records file (a JSON line) sent
// once, under a key made from the line itself, so that sending a file again, whole or in part, adds nothing. The
// schema `nerid` is made and upgraded by the tools (its version in nerid.schema_version); the records in
// nerid.records, each field typed beside the line as jsonb. One connection per object, used by one thread
// (db/db_connection.h: the platform's client, chosen by the build).
#pragma once

#include "db/db_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDbConnection;

// The version of the schema this nerid makes and reads.
constexpr int kSchemaVersion = 1;

// The key of a record: the SHA-256 of its line as the records file holds it (without the line end), in hex. Any
// file, old or new, gets the same key for the same record.
std::string RecordKey(const std::string& line);

// What Send did with the records it was given.
struct TSendCount {
    std::size_t Sent = 0;         // new in the database
    std::size_t AlreadyThere = 0; // there before (sent by another shipper, or earlier)
};

// A fixture's records over a stretch of time, as nerid line sums them up. Times are seconds since 1970 (UTC).
struct TFailureReason {
    std::string Result;    // the kind: not answering, port gone, ...
    std::string Code;      // the failed line (0xF002), "" where none
    std::size_t Count = 0;
    std::string Words;     // the newest record's words of this kind and line
};
struct TFixtureSummary {
    std::string Station, Port;
    std::size_t Records = 0;    // results recorded: one per placement of a board (and per port that failed)
    std::size_t Programmed = 0;
    std::size_t Skipped = 0;
    std::size_t Failed = 0;     // the rest: every result that is neither programmed nor skipped
    double FirstS = 0, LastS = 0; // the first and the last record's time
    std::vector<TFailureReason> Failures; // most first; ties by kind, then line
};

class TRecordsDb {
public:
    // Connects with conninfo, PostgreSQL's keyword form ("host=10.0.0.5 dbname=line user=station") or URI; the
    // password comes from where PostgreSQL's own tools take it (PGPASSWORD, the password file), and PG* variables
    // fill what conninfo leaves out. Raises EDbError (Unreachable or Refused) naming the server and what to do.
    explicit TRecordsDb(const std::string& conninfo);
    ~TRecordsDb();
    TRecordsDb(const TRecordsDb&) = delete;
    TRecordsDb& operator=(const TRecordsDb&) = delete;

    // The server as the words name it: "127.0.0.1:5432, database line".
    std::string Server() const;
    // Makes the schema where there is none, upgrades an older one, and refuses a newer one (NewerSchema). A role that
    // may not make it, where it is missing, is Refused with what to do.
    void EnsureSchema();
    // The schema's version in the database; 0 where there is none.
    int SchemaVersion();
    // Sends the records (JSON lines as the file holds them) in one transaction: the database is asked which keys it
    // lacks, and only those records are sent (a restart over a whole file sends its keys, not its records); a key
    // another shipper adds meanwhile is left as it is.
    TSendCount Send(const std::vector<std::string>& lines);
    // Every record of board id, newest first (by the time it finished; records without one, a batch's, by the time
    // they were shipped, after those), each as the line's JSON.
    std::vector<std::string> BoardRecords(std::int64_t id);
    // Every fixture with a record in the last sinceS seconds (by the time the record finished; a batch's, without
    // one, by the time it was shipped), by station, then port.
    std::vector<TFixtureSummary> LineSummary(double sinceS);

private:
    std::unique_ptr<TDbConnection> FDb;
};
