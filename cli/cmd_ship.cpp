// nerid ship and nerid db: a line's records in one PostgreSQL database. `ship` sends records files (a station's
// file carried on a USB stick, an old file) and says what it sent; `db init` makes or upgrades the schema.
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "db/records_db.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Records go to the server in transactions of this many: one round trip of BEGIN and COMMIT for many records, and a
// failure costs at most this many to send again.
constexpr std::size_t kBatch = 1000;

} // namespace

void AddShipCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "ship", "Sends records files to the line's database",
                           "Sends every record of each records file (nerid flash --log) to the PostgreSQL database "
                           "--db names, each exactly once: a record already there (sent before, by a station or "
                           "another ship) is left as it is, so a file may be sent again whole. Makes the schema where "
                           "there is none. Lines a crash cut off are left out and counted. Exit code 0 when every "
                           "record is in the database, 1 otherwise.");
    auto files = std::make_shared<std::vector<std::string>>();
    auto db = std::make_shared<std::string>();
    cmd->add_option("FILE", *files, "records file (JSON lines)")->required();
    cmd->add_option("--db", *db, DbOptionHelp())->required();
    cmd->callback([files, db] {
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
                const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
                if (!r.is_object() || !r.contains("result")) {
                    ++cut; // a line a crash cut off, or no record
                    continue;
                }
                batch.push_back(line);
                if (batch.size() == kBatch)
                    send();
            }
            send();
        }
        std::cout << "sent " << Thousands(total.Sent) << ", already there " << Thousands(total.AlreadyThere)
                  << (cut ? ", " + Plural(static_cast<long long>(cut), "line", "lines") + " without a record left out"
                          : std::string())
                  << "\n";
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

