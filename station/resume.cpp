// What the records file of the station before this one says of each fixture.
#include "station/resume.h"

#include "base/utf8_path.h"

#include <fstream>

TRecordsAtStart ReadRecordsAtStart(const std::string& path)
{
    TRecordsAtStart at;
    std::ifstream in(Utf8Path(path), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
        if (!r.is_object() || !r.contains("result"))
            continue;
        if (r.contains("port") && r["port"].is_string())
            at.LastByPort[r["port"].get<std::string>()] = r;
        at.Lines.push_back(std::move(line));
    }
    return at;
}

namespace {

// Whether r says its board is done with this package: programmed, or skipped in a state this station skips, with the
// same package. A restart programs every other board it finds.
bool Done(const nlohmann::json& r, const nlohmann::ordered_json& package, const TChoice& choice)
{
    const std::string result = r.value("result", "");
    const std::string state = r.value("state", "");
    if ((result != "programmed" && result != "skipped") || state == "absent")
        return false;
    // Skipped, but this station programs boards in that state (--all, --force): not done.
    if (result == "skipped") {
        const TDeviceState s = state == "not supported"  ? TDeviceState::NotSupported
                               : state == "not required" ? TDeviceState::NotRequired
                                                         : TDeviceState::Needed;
        if (choice(s))
            return false;
    }
    const auto p = r.find("package");
    if (p == r.end() || !p->is_object())
        return false;
    // The same package: every field the station writes into its own records (name, version, checksum, digest).
    for (const auto& [key, value] : package.items()) {
        const auto field = p->find(key);
        if (field == p->end() || field->dump() != value.dump())
            return false;
    }
    return r.contains("id") && r["id"].is_number_integer();
}

} // namespace

TRecordedAs RecordedAs(const nlohmann::json& r, const nlohmann::ordered_json& package, const TChoice& choice,
                       std::int64_t& id)
{
    if (r.value("result", "") == "not a bootloader")
        return TRecordedAs::Stranger;
    if (!Done(r, package, choice))
        return TRecordedAs::Undone;
    id = r["id"].get<std::int64_t>();
    return TRecordedAs::Done;
}
