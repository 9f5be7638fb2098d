// nerid sim: simulated device bootloaders on pseudo-terminals, registered as virtual ports until SIGINT/SIGTERM.
#include "base/cp1251.h"
#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "serial/virtual_ports.h"
#include "sim/sim_runner.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace {

// What --fault takes, a paragraph of the command's help of its own.
constexpr const char* kFaults =
    "Faults (--fault [DEV[.BOARD]:]KIND[=ARG], repeatable): DEV is the device number 1..N as printed (omitted: every "
    "device); with --replug a fault holds for every board of that line, or only for board BOARD (1, 2, ... in the "
    "order they are plugged in), which then has the line's faults and this one. KIND is one of:\n\n"
    "silent: never answers.\n\n"
    "drop=L[xK]: flash line L, counted from 0, is ignored K times (default 1), then taken.\n\n"
    "stop=L: answers nothing more from the line command after L written lines on.\n\n"
    "hangup=L: closes its line, as if unplugged, when the line command after L written lines arrives; with --replug "
    "the line comes back under its name, on a new pseudo-terminal, with the next board.\n\n"
    "short-id: an identity reply of 49 bytes.\n\n"
    "garbage: three stray bytes before every reply.\n\n"
    "wrong-first: replies start with 0xE0|command.\n\n"
    "deaf=MS: after each reply, a request that starts arriving within MS milliseconds is lost, as with a device "
    "that answers a line before it writes it.\n\n"
    "Example: --fault 2:drop=5x2 --fault 3:hangup=100";

// A value the command line gives wrongly is a usage error (exit code 2), like an unknown option.
[[noreturn]] void BadFault(const std::string& given, const std::string& why)
{
    // Throwing CLI::ValidationError makes CLI11 report the value as a usage error, with exit code
    // 2.
    throw CLI::ValidationError("--fault", given + ": " + why);
}

// Accepts only a whole non-negative decimal int. For example "5x2" stops at 'x' (used 1, size 3)
// and is refused, "-3" is refused, and a value too large makes stoi throw and is refused.
int ParseCount(const std::string& given, const std::string& text)
{
    std::size_t used = 0;
    int v = -1;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
        // A conversion error is turned into the same "not a count" message.
        used = 0;
    }
    if (text.empty() || used != text.size() || v < 0)
        BadFault(given, "\"" + text + "\" is not a count");
    return v;
}

// One --fault as given: where it applies and what it does.
struct TFault {
    std::string given;
    // Both indexes are stored from 0 after parsing; a user's "2.3" becomes device 1 and board 2.
    int device = -1; // from 0; -1: every device
    int board = -1;  // from 0; -1: every board of the line
    std::string kind, arg;
};

// Sets one member of SimFaults per call. Repeated calls on the same SimFaults add up, and a later
// value of the same kind replaces an earlier one.
void ApplyFault(const TFault& given, SimFaults& f)
{
    const std::string& kind = given.kind;
    if (kind == "silent")
        f.silent = true;
    else if (kind == "short-id")
        f.shortIdentity = true;
    else if (kind == "garbage")
        f.garbage = true;
    else if (kind == "wrong-first")
        f.wrongFirst = true;
    else if (kind == "stop")
        f.stopAfter = ParseCount(given.given, given.arg);
    else if (kind == "hangup")
        f.hangupAfter = ParseCount(given.given, given.arg);
    else if (kind == "deaf")
        f.deafMs = ParseCount(given.given, given.arg);
    else if (kind == "drop") {
        const auto x = given.arg.find('x');
        f.dropLine = ParseCount(given.given, given.arg.substr(0, x));
        f.dropTimes = x == std::string::npos ? 1 : ParseCount(given.given, given.arg.substr(x + 1));
    } else
        BadFault(given.given, "unknown fault \"" + kind + "\"");
}

// count is the number of devices; it bounds DEV.
TFault ParseFault(const std::string& given, int count)
{
    TFault f;
    f.given = given;
    std::string rest = given;
    // Only the first colon splits. For example "2.3:drop=5x2" gives where "2.3", device 1, board
    // 2, and rest "drop=5x2".
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        const std::string where = rest.substr(0, colon);
        const auto dot = where.find('.');
        const int dev = ParseCount(given, where.substr(0, dot));
        if (dev < 1 || dev > count)
            BadFault(given, Format("no device %d (devices are 1..%d)", dev, count));
        f.device = dev - 1;
        // A board can only be set inside this branch, after DEV is parsed, so a fault with a board
        // always has a device.
        if (dot != std::string::npos) {
            const int board = ParseCount(given, where.substr(dot + 1));
            if (board < 1)
                BadFault(given, "boards are counted from 1");
            f.board = board - 1;
        }
        rest = rest.substr(colon + 1);
    }
    f.kind = rest;
    const auto eq = rest.find('=');
    if (eq != std::string::npos) {
        f.kind = rest.substr(0, eq);
        f.arg = rest.substr(eq + 1);
    }
    const bool takesArg = f.kind == "drop" || f.kind == "stop" || f.kind == "hangup" || f.kind == "deaf";
    // The argument must be present exactly when the kind takes one: "drop" alone is refused with
    // "needs =L", and "silent=1" with "takes no value".
    if (takesArg == (eq == std::string::npos))
        BadFault(given, takesArg ? f.kind + " needs =L" : f.kind + " takes no value");
    SimFaults probe;
    // A throwaway SimFaults lets ApplyFault validate the kind and its counts at parse time.
    ApplyFault(f, probe); // refuses an unknown kind or a bad count now, before any device exists
    return f;
}

std::uint16_t ParseVersion(const std::string& text)
{
    unsigned major = 0, minor = 0;
    char rest = 0;
    // %c catches anything after the minor part: "1.04" gives 2 conversions and is accepted, while
    // "1.04x" gives 3 and is refused.
    if (std::sscanf(text.c_str(), "%x.%x%c", &major, &minor, &rest) != 2 || major > 0xFF || minor > 0xFF)
        throw CLI::ValidationError("--version", text + " is not MAJOR.MINOR in hex digits (e.g. 1.04)");
    // "1.04" becomes major 0x01 and minor 0x04, which gives 0x0104.
    return static_cast<std::uint16_t>(major << 8 | minor);
}

struct TSimOptions {
    int count = 1;
    std::string name = "SAMPLE";
    std::string version = "1.00";
    unsigned type = 3, variant = 2, revision = 0;
    std::uint32_t id = 1;
    std::uint32_t baud = 0;
    double writeMs = 0;
    double latencyMs = 0;
    // Converted to milliseconds into SimConfig::replugMs.
    double replug = 0; // seconds
    std::vector<std::string> faults;
    std::string dump;
};

// Registered links, by line, removed on every way out of the command.
class TRegistrations {
public:
    // Registers line k's name for its pts (again, after it came back on a new one); returns the link.
    std::string Set(std::size_t k, const std::string& name, const std::string& pts)
    {
        const std::string link = RegisterVirtualPort(name, pts);
        // The vector grows to cover line k, so lines may be set in any order.
        if (FNames.size() <= k)
            FNames.resize(k + 1);
        // The name is kept so that Remove and the destructor can unregister it later.
        FNames[k] = name;
        return link;
    }
    void Remove(std::size_t k)
    {
        // A cleared or unknown slot is skipped, so calling Remove twice is harmless.
        if (k < FNames.size() && !FNames[k].empty()) {
            UnregisterVirtualPort(FNames[k]);
            FNames[k].clear();
        }
    }
    // Each line is unregistered inside its own try, so one failure neither stops the rest nor lets
    // an exception leave the destructor.
    ~TRegistrations()
    {
        for (std::size_t k = 0; k < FNames.size(); ++k) {
            try {
                Remove(k);
            } catch (const std::exception& e) {
                std::cerr << e.what() << "\n";
            }
        }
    }

private:
    std::vector<std::string> FNames;
};

void RunSim(const TSimOptions& o)
{
    SimConfig c;
    c.count = o.count;
    c.identity.name = Utf8ToCp1251(o.name);
    // The limit applies to bytes after conversion to code page 1251, one byte per character there.
    if (c.identity.name.size() > 10)
        throw CLI::ValidationError("--name", "at most 10 characters");
    c.identity.version = ParseVersion(o.version);
    c.identity.type = static_cast<std::uint16_t>(o.type);
    c.identity.variant = static_cast<std::uint8_t>(o.variant);
    c.identity.revision = static_cast<std::uint8_t>(o.revision);
    c.identity.id = o.id;
    c.baud = o.baud;
    c.writeMs = o.writeMs;
    c.latencyMs = o.latencyMs;
    c.dumpPath = o.dump;
    c.replugMs = o.replug * 1000.0;
    std::vector<TFault> faults;
    // Every fault is parsed before any is applied, so a bad --fault stops the run before anything
    // opens.
    for (const std::string& f : o.faults)
        faults.push_back(ParseFault(f, o.count));
    // The line's faults first: a board's own faults add to them.
    for (const TFault& f : faults)
        if (f.board < 0)
            for (int k = 0; k < o.count; ++k)
                if (f.device < 0 || f.device == k)
                    ApplyFault(f, c.faults[k]);
    for (const TFault& f : faults) {
        if (f.board < 0)
            continue;
        // Board index 0 is the first board, which exists even without replugging.
        if (f.board > 0 && o.replug <= 0)
            BadFault(f.given, "without --replug a line holds only board 1");
        // The first fault for a {device, board} pair seeds that board with a copy of the line's
        // faults. Later faults for the same pair find the existing entry and add to it.
        const auto [own, fresh] = c.boardFaults.try_emplace({f.device, f.board}, c.faults[f.device]);
        ApplyFault(f, own->second);
    }

    // The device threads must not take the signals: the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before SimRunner creates its threads, so under POSIX the threads inherit the mask.
    // The signals then stay pending for sigtimedwait here.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // A dump that cannot be written is said at once, not found missing after a run.
    if (!c.dumpPath.empty())
        c.dumpPath = PathUtf8(CheckOutput(Utf8Path(c.dumpPath), {}));
    SimRunner runner(c);
    const std::vector<std::string> pts = runner.Open();
    if (!runner.Dump())
        throw Exception("cannot write the dump " + o.dump + ": check that its folder is writable");
    TRegistrations links;
    std::vector<std::string> names, paths;
    // Tracks which pty generation each line is currently registered for.
    std::vector<int> generations; // of each line's registered pty; 0: none registered
    for (std::size_t k = 0; k < pts.size(); ++k) {
        // The pid keeps two sims' names apart; pid 4321 with two devices gives sim4321-1 and
        // sim4321-2.
        names.push_back(Format("sim%d-%zu", static_cast<int>(getpid()), k + 1));
        paths.push_back(links.Set(k, names[k], pts[k]));
        generations.push_back(runner.Line(static_cast<int>(k)).Generation);
    }
    // The paths are printed only after Start, so a reader of stdout gets them once the devices are
    // answering.
    runner.Start();
    for (const std::string& p : paths)
        std::cout << p << "\n";
    std::cout.flush();

    bool dumpFailing = false; // said once per run of failed writes
    // A failure is reported once when dumping starts failing. A successful dump resets the flag,
    // so a later failure is reported again.
    auto dumped = [&](bool ok) {
        if (!ok && !dumpFailing)
            std::cerr << "nerid sim: cannot write the dump " << o.dump << " (the disk full, or the folder gone?)"
                      << std::endl;
        dumpFailing = !ok;
    };
    for (;;) {
        // A 100 ms wait bounds how late a due dump is written, in line with the help's "within 0.1
        // s".
        const timespec tick{0, 100 * 1000 * 1000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
        // sigtimedwait returns the signal's number, or -1 on a timeout or an interruption, which
        // leads to another round.
        if (sig > 0)
            break;
        dumped(runner.DumpIfDue());
        // A device that hung up is unplugged: its pty number may soon belong to someone else. With replugging the
        // line comes back on a new pty, under the same name.
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const SimRunner::TLine line = runner.Line(static_cast<int>(k));
            // A line needs no change while it keeps the same generation and still has a pty.
            if (line.Generation == generations[k] && !line.Pts.empty())
                continue;
            // A hang-up (empty Pts) or a new generation drops the old link first. If a new pty is
            // present it is then registered under the same name, and generation 0 marks the line
            // as unregistered in between.
            if (generations[k] != 0) {
                links.Remove(k);
                generations[k] = 0;
            }
            if (!line.Pts.empty()) {
                links.Set(k, names[k], line.Pts);
                generations[k] = line.Generation;
            }
        }
    }
    // The devices are stopped first, so the final dump holds their last state.
    runner.Stop();
    // The last state is what a test verifies: without it the run has failed.
    if (!runner.Dump())
        throw Exception("cannot write the dump " + o.dump +
                        " at the end of the run (the disk full, or the folder "
                        "gone?): the devices' last state is lost");
}

} // namespace

void AddSimCommand(CLI::App& app)
{
    auto* cmd = AddCommand(
        app, "sim", "Simulates device bootloaders on pseudo-terminals",
        "Simulates device bootloaders on pseudo-terminals: registers each as a virtual port, prints one port "
        "path per line, answers until SIGINT/SIGTERM, then removes the registrations. Defaults match the "
        "sample firmware's type, variant and revision at version 1.00, so it needs the update.\n\n" +
            std::string(kFaults));
    // The options are shared with the callback, which runs after this function returns.
    auto o = std::make_shared<TSimOptions>();
    // Matches ParseFault's device range of 1..count.
    cmd->add_option("--count", o->count, "number of devices")->check(CLI::Range(1, 64));
    cmd->add_option("--name", o->name,
                    "installed firmware name, UTF-8 (stored in code page 1251, at most 10 characters)");
    cmd->add_option("--version", o->version, "installed firmware version MAJOR.MINOR in hex digits (e.g. 1.04)");
    cmd->add_option("--type", o->type, "installed firmware device type")->check(CLI::Range(0, 0xFFFF));
    cmd->add_option("--variant", o->variant, "installed firmware variant")->check(CLI::Range(0, 255));
    cmd->add_option("--revision", o->revision, "installed firmware board modification")->check(CLI::Range(0, 255));
    cmd->add_option("--id", o->id, "identification number of device 1; device k has ID + k - 1");
    // With 10 bits a byte, 9600 baud paces replies at 960 bytes a second.
    cmd->add_option("--baud", o->baud, "pace both directions at this line rate (10 bits a byte); 0: answer at once");
    cmd->add_option("--write-ms", o->writeMs, "device write time per flash or EEPROM line, milliseconds")
        ->check(CLI::Range(0.0, 10000.0));
    cmd->add_option("--latency", o->latencyMs,
                    "play a USB serial adapter's latency timer: what the devices send reaches the host in bursts, at "
                    "most every MS milliseconds (0: as it leaves the line)")
        ->check(CLI::Range(0.0, 1000.0));
    cmd->add_option(
           "--replug", o->replug,
           "play a production fixture: after its reset (or once the host has given up programming it) a "
           "device leaves its line for SECONDS, the port silent, then the next board answers there with the "
           "next ID (ID + device - 1 + count * boards before it) and the configured firmware; a board that hung "
           "up its line takes its port away for SECONDS")
        ->check(CLI::Range(0.0, 3600.0));
    cmd->add_option("--fault", o->faults, "fault of one device, repeatable: [DEV[.BOARD]:]KIND[=ARG] (Faults, below)");
    cmd->add_option("--dump", o->dump,
                    "JSON file with each device's identity, the frames received and the memory programmed; "
                    "rewritten within 0.1 s of a reset or hang-up, and at exit");
    cmd->callback([o] { RunSim(*o); });
}
