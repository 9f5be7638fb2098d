// nerid ship and nerid db: a line's records in one PostgreSQL database. `ship` sends records files (a station's
// file carried on a USB stick, an old file) and says what it sent, or with --follow keeps sending what a station
// appends; `db init` makes or upgrades the schema.
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "station/records_shipper.h"
#include "core/interrupt.h"
#include "db/records_db.h"
#include "timing/timing.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Records go to the server in transactions of this many: one round trip of BEGIN and COMMIT for many records, and a
// failure costs at most this many to send again.
constexpr std::size_t kBatch = 1000;
// How often a followed file is read for what was appended, and how long the records read are given at the end.
constexpr double kFollowPollMs = 200, kFollowGraceMs = 5000;

// A records line that holds a record; a line a crash cut off (or anything else) does not.
bool IsRecord(const std::string& line)
{
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    return r.is_object() && r.contains("result");
}

// A file read as it grows: whole lines only (a line being written waits for its end); a file that became shorter
// (replaced, emptied) is read again from its start, which the records' keys make harmless.
class TFollowedFile {
public:
    explicit TFollowedFile(std::string name) : FName(std::move(name)) {}
    // The whole lines appended since the last call (without their line ends). Raises when the file cannot be read.
    std::vector<std::string> NewLines()
    {
        std::ifstream in(Utf8Path(FName), std::ios::binary | std::ios::ate);
        if (!in)
            throw Exception("cannot read " + FName + ": check its name");
        const auto size = static_cast<std::uint64_t>(in.tellg());
        if (size < FOffset)
            FOffset = 0;
        std::string data(static_cast<std::size_t>(size - FOffset), '\0');
        in.seekg(static_cast<std::streamoff>(FOffset));
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<std::size_t>(in.gcount()));
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = data.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = data.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(std::move(line));
        }
        FOffset += start;
        return lines;
    }

private:
    std::string FName;
    std::uint64_t FOffset = 0; // where the next whole line begins
};

// The end's words: "sent 412, already there 9,988", and the lines left out.
std::string Sent(std::size_t sent, std::size_t there, std::size_t cut)
{
    return "sent " + Thousands(sent) + ", already there " + Thousands(there) +
           (cut ? ", " + Plural(static_cast<long long>(cut), "line", "lines") + " without a record left out"
                : std::string());
}

// --follow: the files read as stations append to them, their records handed to a shipper (which tries a database
// that is away again, as a station's does), until Ctrl-C. What changes in the database's state is said on stderr.
void Follow(const std::vector<std::string>& names, const std::string& db)
{
    InstallInterruptHandler();
    std::vector<TFollowedFile> files(names.begin(), names.end());
    TRecordsShipper shipper(db, {});
    std::size_t cut = 0;
    std::string said; // the last state said
    const auto read = [&] {
        for (TFollowedFile& f : files)
            for (const std::string& line : f.NewLines())
                IsRecord(line) ? shipper.Add(line) : static_cast<void>(++cut);
    };
    // Says the database's state when it changed since it was last said.
    const auto say = [&] {
        const TShipState s = shipper.State();
        const std::string now = !s.Refusal.empty() ? s.Refusal
                                : s.Away ? "the records database does not answer since " + s.AwaySince +
                                               ": tried again; the records wait in the files"
                                         : std::string();
        if (now != said) {
            std::cerr << (now.empty() ? "the records database answers again" : now) << std::endl;
            said = now;
        }
    };
    while (Interrupts() == 0) {
        read();
        say();
        SleepMs(kFollowPollMs);
    }
    read(); // what was written up to the Ctrl-C
    say();  // a change the Ctrl-C came before the next look at
    const std::size_t left = shipper.Finish(kFollowGraceMs);
    const TShipState s = shipper.State();
    std::cout << Sent(s.Sent, s.AlreadyThere, cut) << "\n" << std::flush;
    if (left > 0) {
        std::cerr << Plural(static_cast<long long>(left), "record", "records")
                  << " not shipped yet: they are in the files; ship them again when the database answers" << std::endl;
        throw TExitCode{1};
    }
}

} // namespace

void AddShipCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "ship", "Sends records files to the line's database",
                           "Sends every record of each records file (nerid flash --log) to the PostgreSQL database "
                           "--db names, each exactly once: a record already there (sent before, by a station or "
                           "another ship) is left as it is, so a file may be sent again whole. Makes the schema where "
                           "there is none. Lines a crash cut off are left out and counted. With --follow the files "
                           "are read on as stations append to them until Ctrl-C, and a database that does not answer "
                           "is tried again meanwhile. Exit code 0 when every record is in the database, 1 otherwise.");
    auto files = std::make_shared<std::vector<std::string>>();
    auto db = std::make_shared<std::string>();
    auto follow = std::make_shared<bool>(false);
    cmd->add_option("FILE", *files, "records file (JSON lines)")->required();
    cmd->add_option("--db", *db, DbOptionHelp())->required();
    cmd->add_flag("--follow", *follow,
                  "keep reading the files as they grow (whole lines only) and send each new record, until Ctrl-C; "
                  "then say what was sent");
    cmd->callback([files, db, follow] {
        if (*follow)
            return Follow(*files, *db);
        TRecordsDb records(*db);
        records.EnsureSchema();
        TSendCount total;
        std::size_t cut = 0;
        for (const std::string& name : *files) {
            std::ifstream in(Utf8Path(name), std::ios::binary);
            if (!in)
                throw Exception("cannot read " + name + ": check its name");
            std::vector<std::string> batch;
            const auto send = [&] {
                const TSendCount n = records.Send(batch);
                total.Sent += n.Sent;
                total.AlreadyThere += n.AlreadyThere;
                batch.clear();
            };
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty())
                    continue;
                if (!IsRecord(line)) {
                    ++cut; // a line a crash cut off, or no record
                    continue;
                }
                batch.push_back(line);
                if (batch.size() == kBatch)
                    send();
            }
            send();
        }
        std::cout << Sent(total.Sent, total.AlreadyThere, cut) << "\n";
    });
}

void AddDbCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "db", "Makes the line's records database ready",
                           "nerid db init --db CONNINFO makes the schema nerid (its version table and the records "
                           "table with their indexes) where there is none and upgrades an older one; a schema newer "
                           "than this nerid knows is refused. Run it once with a role that may create a schema; "
                           "stations then need only insert and select (docs/factory.md).");
    cmd->require_subcommand(1);
    auto* init = cmd->add_subcommand("init", "makes or upgrades the schema");
    auto db = std::make_shared<std::string>();
    init->add_option("--db", *db, DbOptionHelp())->required();
    init->callback([db] {
        TRecordsDb records(*db);
        records.EnsureSchema();
        std::cout << "the records database at " << records.Server() << " has schema version " << kSchemaVersion
                  << "\n";
    });
}

