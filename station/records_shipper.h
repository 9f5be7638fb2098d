// A station's records sent to the line's database as they are written, on a thread of its own, so that programming
// never waits for the database: the records file is the outbox (a record goes to the file first, then here), and a
// database that is away is tried again with a growing pause and caught up with when it is back. Every record is
// sent exactly once (the database ignores a key it has: db/records_db.h), so the whole file can be sent again after
// a restart. The station's main thread adds records and reads the state; the thread owns the connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What the station's view and its end say of the shipping.
struct TShipState {
    std::size_t Pending = 0;      // records in the file, not in the database yet
    std::size_t Sent = 0;         // records this shipper added to the database
    std::size_t AlreadyThere = 0; // records it found there (sent before, or by another shipper)
    bool Away = false;            // the database does not answer (or went away); since AwaySince
    std::string AwaySince;        // "10:42:05", local time
    std::string Refusal;          // the database answers but refuses (a password changed, a privilege taken): its words
};

class TRecordsShipper {
public:
    // Connects to conninfo and checks the schema now (making it where it is missing): a database that refuses, or
    // holds a newer schema, raises EDbError (the station does not start); one that does not answer is tried again
    // later. backlog: the records already in the records file, sent first (those there already are left as they are).
    TRecordsShipper(const std::string& conninfo, std::vector<std::string> backlog);
    ~TRecordsShipper(); // stops the thread (what is not sent stays in the file)
    TRecordsShipper(const TRecordsShipper&) = delete;
    TRecordsShipper& operator=(const TRecordsShipper&) = delete;

    // A record that is in the records file now (one JSON line).
    void Add(const std::string& line);
    TShipState State() const;
    // Lets the thread send what is queued for at most graceMs, then stops it; returns how many were not sent.
    std::size_t Finish(double graceMs);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
