// nerid search: asks every port (or the given ones) at once for a bootloader identity, with the window's workers.
#include "base/format.h"
#include "cli/commands.h"
#include "cli/identity_output.h"
#include "core/diagnosis.h"
#include "core/interrupt.h"
#include "core/search.h"

#include <iostream>

namespace {

// Prints one line per port in the order SearchPorts returned them. A port that failed gets only
// its SearchWords text. A port that answered gets its identity: the ID as at least 8 hex digits,
// the checksum as at least 4, the date's own text, and then the bootloader's version and type.
void PrintText(const std::vector<TPortSearch>& results)
{
    for (const TPortSearch& r : results) {
        if (!r.Ok) {
            std::cout << r.Port << ": " << SearchWords(r) << "\n";
            continue;
        }
        const TZorelBootLoaderDevID& d = r.DevID;
        // dID is widened to unsigned long long so that it always matches %llX, whatever its own
        // width.
        std::cout << r.Port << ": \"" << NameText(d.dName) << "\" v." << VersionText(d.dVerProg)
                  << Format(", ID %.8llX, type %u, variant %u, revision %u, checksum 0x%.4X, date %s",
                            static_cast<unsigned long long>(d.dID), d.dBootTypeP, d.dIspolnenieP, d.dPlateIzmP,
                            d.dCSProg, d.dDateProg.DateText().c_str())
                  << Format("; bootloader v.%s, type 0x%.4X\n", VersionText(d.dBootVersion).c_str(), d.dBootType);
    }
}

// Each holder becomes {"pid", "name"}. An empty list gives an empty JSON array, not null, so
// "holders" and "claimants" are always arrays.
nlohmann::ordered_json ProcessesJson(const std::vector<TProcessRef>& list)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const TProcessRef& p : list)
        out.push_back({{"pid", p.Pid}, {"name", p.Name}});
    return out;
}

// Text for an adapter's "trouble" field. A value outside the three enumerators falls through the
// switch and gets an empty string.
const char* TroubleName(TAdapterTrouble t)
{
    switch (t) {
    case TAdapterTrouble::None:
        return "none";
    case TAdapterTrouble::NoDriver:
        return "no driver";
    case TAdapterTrouble::Claimed:
        return "claimed";
    }
    return "";
}

} // namespace

void AddSearchCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "search", "Asks every port at once for a device bootloader",
                           "Asks every port discovery lists (or each --port) at once for a device "
                           "bootloader's identity, as the updater's search does. Exit code 0 when "
                           "a device answered, 1 otherwise.");
    // The options are held through shared_ptr because the callback runs after this function
    // returns; the lambda copies the pointers, and CLI11 writes through the references bound here.
    auto ports = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("--port", *ports, "port to ask (repeatable); default: every port discovery lists");
    cmd->add_flag("--json", *json,
                  "print a JSON list, one object per port: port, ok, error and, for a device, name, version, "
                  "boot_version, boot_type, type, variant, revision, id, checksum, date; for a busy port holders "
                  "(pid, name of each process that has it open, where the system tells); why, for a busy port, one "
                  "that answers but not as a bootloader and a silent one, the line that says what to do (with how "
                  "many ports stayed silent); without --port, one more "
                  "object per USB serial adapter without a port: port null, ok false, error (why, what to do), "
                  "adapter (chip, usb_id, driver, trouble: no driver or claimed, claimants)");
    cmd->callback([ports, json] {
        InstallInterruptHandler();
        const std::vector<TPortSearch> results = SearchPorts(PortsToUse(*ports));
        // Ports named on the command line are the user's choice: the system's other adapters are left out then.
        const TDiagnosis why = Diagnose(results, ports->empty() ? ListUsbSerialAdapters() : std::vector<TUsbAdapter>{},
                                        [](const std::string& port) { return ProcessesHolding(port); });
        // Becomes true once any port answered. It decides both the exit code and whether the text
        // mode's why paragraph is shown.
        bool any = false;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TPortSearch& r : results) {
            any = any || r.Ok;
            // "error" is filled from SearchWords for every port, including those that answered.
            nlohmann::ordered_json j = {{"port", r.Port}, {"ok", r.Ok}, {"error", SearchWords(r)}};
            if (r.Ok)
                j.update(DevIDJson(r.DevID));
            // The why paragraph's line for this port (what to do with a busy port, one that answers but not as a
            // bootloader, a silent one with how many stayed silent), so that the JSON carries every finding.
            TDiagnosis one;
            // A diagnosis cut down to this port, so that DiagnosisLines says only its finding.
            // Searched is copied so that the line keeps the search's context.
            one.Searched = why.Searched;
            // Each busy entry naming this port is attached, together with its holders.
            for (const TBusyPort& b : why.Busy)
                if (b.Port == r.Port) {
                    j["holders"] = ProcessesJson(b.Holders);
                    one.Busy.push_back(b);
                }
            if (!r.Ok && r.Failure == TSearchFailure::NotABootloader)
                one.NotABootloader.push_back(r);
            else if (!r.Ok && r.Failure == TSearchFailure::NotResponding)
                one.Silent = why.Silent;
            // Only the first line is kept as the port's "why"; other failure kinds leave "one"
            // with at most its busy entries.
            if (const std::vector<std::string> lines = DiagnosisLines(one); !lines.empty())
                j["why"] = lines.front();
            list.push_back(j);
        }
        // This list is empty when --port was given, because Diagnose was then handed no adapters.
        for (const TUsbAdapter& a : why.AdaptersWithoutPort)
            list.push_back({{"port", nullptr},
                            {"ok", false},
                            {"error", AdapterWords(a)},
                            {"adapter",
                             {{"chip", a.Chip},
                              {"usb_id", UsbIdText(a)},
                              {"driver", a.Driver},
                              {"trouble", TroubleName(a.Trouble)},
                              {"claimants", ProcessesJson(a.Claimants)}}}});
        if (*json) {
            std::cout << list.dump(2) << "\n";
        } else {
            if (results.empty())
                std::cout << "no port to search\n";
            else
                PrintText(results);
            // Why nothing (or not everything) answered, and what to do; a port this user may not open already says
            // what to do on its own line.
            TDiagnosis said = why;
            // Ports this user may not open are dropped here, because their own line from
            // SearchWords already says what to do.
            said.NoAccess.clear();
            const std::vector<std::string> lines = DiagnosisLines(said);
            // The paragraph is shown when nothing answered, a port is busy, or an adapter has no
            // port. When some device answered and the rest are only silent, it is kept quiet.
            if (!lines.empty() && (!any || !why.Busy.empty() || !why.AdaptersWithoutPort.empty())) {
                std::cout << "why:\n";
                for (const std::string& l : lines)
                    std::cout << "  " << l << "\n";
            }
        }
        // stdout is flushed before the stderr message, so that a terminal shows the results before
        // the failure.
        std::cout.flush();
        if (!any) {
            std::cerr << "no device answered\n"; // stdout already has its one document
            // Exit code 1 in both modes whenever nothing answered, including when there was no
            // port to search.
            throw TExitCode{1};
        }
    });
}
