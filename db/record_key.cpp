// A record's key: the SHA-256 of its line, in hex.
#include "db/records_db.h"

#include "base/format.h"
#include "base/sha256.h"

std::string RecordKey(const std::string& line)
{
    const TSha256 d = Sha256(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    std::string hex;
    for (const std::uint8_t b : d)
        hex += Format("%.2x", b);
    return hex;
}
