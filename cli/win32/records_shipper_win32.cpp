// The records shipper on Windows: the database client there (ODBC with PostgreSQL's driver) is not in this build
// yet, so --db is refused at start with what to do instead; the station's records file is the outbox either way.
#include "cli/records_shipper.h"

#include "base/error.h"

struct TRecordsShipper::TImpl {};

TRecordsShipper::TRecordsShipper(const std::string&, std::vector<std::string>)
{
    throw Exception("--db: this Windows build cannot reach a database yet; run the station with --log and send the "
                    "records file with nerid ship --db from a Linux computer");
}

TRecordsShipper::~TRecordsShipper() = default;

void TRecordsShipper::Add(const std::string&) {}

TShipState TRecordsShipper::State() const { return {}; }

std::size_t TRecordsShipper::Finish(double) { return 0; }
