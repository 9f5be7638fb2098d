// The simulator's pty plumbing: raw pseudo-terminals, a serving thread per device, pacing and the JSON dump.
#include "sim/sim_runner.h"

#include "base/error.h"
#include "base/format.h"
#include "sim/sim_dump.h"
#include "timing/timing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string SysText(const char* what) { return Format("%s: %s", what, std::strerror(errno)); }

// Sleeps until the counter reaches `deadline` (milliseconds of NowMs, the monotonic clock): one absolute sleep, so that
// 64 devices pacing their lines do not wake the machine every 100 us (the timer slack of the program is 1 us).
void WaitUntil(double deadline)
{
    const double ns = deadline * 1e6;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1e9);
    ts.tv_nsec = static_cast<long>(ns - static_cast<double>(ts.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

SimRunner::SimRunner(SimConfig config) : FConfig(std::move(config)) {}

SimRunner::~SimRunner()
{
    Stop();
    for (auto& p : FPorts) {
        if (p->master >= 0)
            ::close(p->master);
        if (p->slave >= 0)
            ::close(p->slave);
    }
}

std::vector<std::string> SimRunner::Open()
{
    for (int k = 0; k < FConfig.count; ++k) {
        auto port = std::make_unique<Port>();
        OpenPty(*port);
        port->index = k;
        port->device = NewBoard(k, 0);
        port->burstZero = NowMs();
        FPaths.push_back(port->path);
        FPorts.push_back(std::move(port));
    }
    return FPaths;
}

void SimRunner::OpenPty(Port& port)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw Exception(SysText("posix_openpt"));
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        const std::string text = SysText("unlockpt");
        ::close(master);
        throw Exception(text);
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const std::string text = SysText(name);
        ::close(master);
        throw Exception(text);
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    const int fl = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, fl | O_NONBLOCK);
    std::lock_guard<std::mutex> g(port.lock);
    port.master = master;
    port.slave = slave;
    port.path = name;
    port.lastPath = name;
    ++port.generation;
}

std::unique_ptr<SimDevice> SimRunner::NewBoard(int index, int board) const
{
    SimIdentity id = FConfig.identity;
    id.id += static_cast<std::uint32_t>(index + FConfig.count * board);
    SimFaults faults;
    if (const auto b = FConfig.boardFaults.find({index, board}); b != FConfig.boardFaults.end())
        faults = b->second;
    else if (const auto f = FConfig.faults.find(index); f != FConfig.faults.end())
        faults = f->second;
    return std::make_unique<SimDevice>(id, faults, FConfig.writeMs);
}

void SimRunner::Leave(Port& port)
{
    {
        std::lock_guard<std::mutex> g(port.lock);
        port.gone.push_back(std::move(*port.device));
        port.device.reset();
    }
    port.backAtMs = NowMs() + FConfig.replugMs;
    port.lineCommands = 0;
    FDumpDue = true;
}

void SimRunner::ReplugIfDue(Port& port)
{
    if (!port.device) {
        if (NowMs() >= port.backAtMs) {
            auto next = NewBoard(port.index, static_cast<int>(port.gone.size()));
            std::lock_guard<std::mutex> g(port.lock);
            port.device = std::move(next);
        }
        return;
    }
    // A board whose programming began and then stopped: the host has given up on it, and so does the operator.
    if (port.lineCommands > 0 && NowMs() - port.lastLineMs > kStallMs)
        Leave(port);
}

void SimRunner::Start()
{
    for (auto& p : FPorts) {
        Port* port = p.get();
        port->thread = std::thread([this, port] { Serve(*port); });
    }
}

void SimRunner::Stop()
{
    if (FStop.exchange(true))
        return;
    for (auto& p : FPorts)
        if (p->thread.joinable())
            p->thread.join();
    Dump();
}

SimDevice SimRunner::Device(int index)
{
    Port& p = *FPorts.at(static_cast<std::size_t>(index));
    std::lock_guard<std::mutex> g(p.lock);
    return p.device ? *p.device : p.gone.back();
}

SimRunner::TLine SimRunner::Line(int index)
{
    Port& p = *FPorts.at(static_cast<std::size_t>(index));
    std::lock_guard<std::mutex> g(p.lock);
    return {p.path, p.generation};
}

double SimRunner::NextBurst(const Port& port, double t) const
{
    const double L = FConfig.latencyMs;
    return port.burstZero + std::ceil((t - port.burstZero) / L) * L;
}

void SimRunner::SendPaced(Port& port, const ABytes& bytes)
{
    const double byteMs = FConfig.baud ? 10000.0 / FConfig.baud : 0.0;
    const double t0 = NowMs();
    std::size_t sent = 0;
    if (FConfig.latencyMs > 0) {
        // An adapter with a latency timer: each byte, once off the line, waits for the next tick of the port's
        // grid, and every byte off the line by then goes to the host in that one burst.
        while (sent < bytes.size() && !FStop) {
            const double tick = NextBurst(port, t0 + byteMs * static_cast<double>(sent + 1));
            WaitUntil(tick);
            std::size_t due = bytes.size();
            if (byteMs > 0)
                due = std::min(bytes.size(), std::max(sent + 1, static_cast<std::size_t>((tick - t0) / byteMs + 1e-9)));
            while (sent < due && !FStop) {
                const ssize_t n = ::write(port.master, bytes.data() + sent, due - sent);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else
                    WaitUntil(NowMs() + 0.2);
            }
        }
        return;
    }
    while (sent < bytes.size() && !FStop) {
        // Everything whose time on the line has come goes out in one write.
        std::size_t due = bytes.size();
        if (byteMs > 0) {
            due = static_cast<std::size_t>((NowMs() - t0) / byteMs) + 1;
            if (due > bytes.size())
                due = bytes.size();
        }
        if (due > sent) {
            const ssize_t n = ::write(port.master, bytes.data() + sent, due - sent);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
        if (sent < bytes.size())
            WaitUntil(t0 + byteMs * static_cast<double>(sent));
        if (byteMs == 0 && sent < bytes.size())
            WaitUntil(NowMs() + 0.2); // the pty buffer is full: let the reader catch up
    }
}

void SimRunner::HangUp(Port& port)
{
    // As if unplugged: the master goes away, the host's next I/O on the slave fails.
    {
        std::lock_guard<std::mutex> g(port.lock);
        if (port.master >= 0)
            ::close(port.master);
        if (port.slave >= 0)
            ::close(port.slave);
        port.master = -1;
        port.slave = -1;
        port.path.clear();
    }
    // The operator pulls the board with its adapter and plugs the next one in once the replug time is over.
    if (FConfig.replugMs > 0)
        Leave(port);
}

void SimRunner::Serve(Port& port)
{
    const double byteMs = FConfig.baud ? 10000.0 / FConfig.baud : 0.0;
    double frameStart = -1; // arrival of the first byte not yet answered, for inbound pacing
    std::size_t inFrame = 0;
    double deafUntil = -1; // a frame that starts arriving before this is lost (the deaf fault)
    while (!FStop) {
        if (port.master < 0) {
            // Unplugged for good, or until the next board comes with a new pty.
            if (FConfig.replugMs <= 0)
                break;
            WaitUntil(std::min(port.backAtMs, NowMs() + 20));
            if (NowMs() < port.backAtMs)
                continue;
            try {
                OpenPty(port);
            } catch (const std::exception&) {
                port.backAtMs = NowMs() + FConfig.replugMs; // no pty to be had now: the next try after a while
                continue;
            }
            port.burstZero = NowMs();
            frameStart = -1;
            inFrame = 0;
            deafUntil = -1;
        }
        if (FConfig.replugMs > 0)
            ReplugIfDue(port);
        pollfd pfd{port.master, POLLIN, 0};
        const int r = ::poll(&pfd, 1, 20);
        if (r <= 0)
            continue;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(port.master, buf, sizeof buf);
        if (n <= 0) {
            // EIO while no host holds the slave cannot happen (the simulator keeps it open); anything else: retry.
            WaitUntil(NowMs() + 1);
            continue;
        }
        if (!port.device) { // between boards: nothing on the line hears the host
            frameStart = -1;
            inFrame = 0;
            continue;
        }
        if (frameStart < 0 && NowMs() < deafUntil)
            continue; // busy after its reply: the device never sees this frame
        if (frameStart < 0)
            frameStart = NowMs();
        inFrame += static_cast<std::size_t>(n);
        std::vector<SimOutput> outs;
        bool partial = false;
        {
            std::lock_guard<std::mutex> g(port.lock);
            outs = port.device->Feed(ABytes(buf, buf + n));
            partial = port.device->HasPartial();
            // The host is still at it while any command comes (an identity request between lines too, as a host
            // asks after a pause of its own): the board's patience runs from the last one.
            if (port.device->LineCommands() != port.lineCommands || (port.lineCommands > 0 && !outs.empty())) {
                port.lineCommands = port.device->LineCommands();
                port.lastLineMs = NowMs();
            }
        }
        if (outs.empty()) {
            if (!partial) { // an ignored frame: the next one starts its own timing
                frameStart = -1;
                inFrame = 0;
            }
            continue;
        }
        // The request's last byte reaches the device only after all of its bytes have crossed the line.
        if (byteMs > 0)
            WaitUntil(frameStart + byteMs * static_cast<double>(inFrame));
        frameStart = -1;
        inFrame = 0;
        for (const SimOutput& o : outs) {
            if (o.delayMs > 0)
                WaitUntil(NowMs() + o.delayMs);
            if (!o.reply.empty()) {
                const double replyEnd = NowMs() + byteMs * static_cast<double>(o.reply.size());
                SendPaced(port, o.reply);
                if (port.device->DeafMs() > 0) // this thread alone replaces the board: no lock to read it
                    deafUntil = replyEnd + port.device->DeafMs();
            }
            // The dump holds every device: written here it would cost each reset the work of all devices (64 resets
            // at the end of a run of 64 took seconds of CPU). The owner writes it when it next looks (DumpIfDue).
            if (o.reset)
                FDumpDue = true;
            if (o.hangup) {
                HangUp(port);
                FDumpDue = true;
                break;
            }
            if (o.reset && FConfig.replugMs > 0) {
                Leave(port); // the operator takes the programmed board off the fixture
                break;
            }
        }
    }
}

std::string SimRunner::DumpText()
{
    std::vector<TSimDumpBoard> dump;
    for (std::size_t k = 0; k < FPorts.size(); ++k) {
        std::vector<SimDevice> boards;
        std::string path;
        {
            Port& p = *FPorts[k];
            std::lock_guard<std::mutex> g(p.lock);
            boards = p.gone;
            if (p.device)
                boards.push_back(*p.device);
            path = p.lastPath;
        }
        for (std::size_t b = 0; b < boards.size(); ++b) {
            const SimDevice& d = boards[b];
            const SimIdentity& id = d.Identity();
            TSimDumpBoard o;
            o.Index = k;
            o.Board = b + 1;
            o.Path = path;
            o.Identity = {BytesToText(ABytes(id.name.begin(), id.name.end()), "", true),
                          VersionText(id.version),
                          id.type,
                          id.variant,
                          id.revision,
                          id.id};
            o.Resets = d.Resets();
            o.LinesWritten = d.LinesWritten();
            o.HungUp = d.HungUp();
            for (const SimFrame& f : d.Frames())
                o.Frames.push_back({f.cmd, f.length, f.crcOk, f.address});
            o.Flash = d.Flash();
            o.Eeprom = d.Eeprom();
            dump.push_back(std::move(o));
        }
    }
    return SimDumpText(dump);
}

bool SimRunner::DumpIfDue() { return !FDumpDue.exchange(false) || Dump(); }

bool SimRunner::Dump()
{
    if (FConfig.dumpPath.empty())
        return true;
    std::lock_guard<std::mutex> g(FDumpLock);
    const std::string text = DumpText();
    // Written aside and renamed, so that a reader never sees half a file.
    const std::string tmp = FConfig.dumpPath + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), FConfig.dumpPath.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
