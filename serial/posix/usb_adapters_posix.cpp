// USB serial adapters from sysfs (<sys>/bus/usb/devices: a device folder holds idVendor and idProduct, its interface
// folders "<device>:<config>.<interface>" hold bInterfaceClass, the driver link and the tty they made) and processes
// from /proc, all read as plain files.
#include "serial/usb_adapters.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs or proc file; empty when it cannot be read.
std::string FirstLine(const fs::path& p)
{
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
}

std::uint16_t Hex16(const std::string& s)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    return end != s.c_str() && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
}

// The tty an interface made: a "ttyUSB0"-like folder of its own (usb-serial) or one inside its "tty" folder (cdc-acm).
std::string TtyOf(const fs::path& iface)
{
    std::error_code ec;
    for (const fs::path& where : {iface, iface / "tty"})
        for (const auto& e : fs::directory_iterator(where, ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("tty", 0) == 0 && n.size() > 3)
                return "/dev/" + n;
        }
    return {};
}

// The value of a "name:\tvalue" line of a /proc fdinfo file; empty when it has none.
std::string FdInfoField(const fs::path& p, const std::string& name)
{
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            const std::size_t v = line.find_first_not_of(" \t", name.size() + 1);
            return v == std::string::npos ? std::string() : line.substr(v);
        }
    return {};
}

std::vector<long> Pids(const std::string& ProcRoot)
{
    std::vector<long> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ProcRoot, ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            pids.push_back(std::atol(n.c_str()));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::vector<TProcessRef> ProcessesNamed(const std::string& Name, const std::string& ProcRoot)
{
    std::vector<TProcessRef> found;
    for (long pid : Pids(ProcRoot))
        if (FirstLine(fs::path(ProcRoot) / std::to_string(pid) / "comm") == Name)
            found.push_back({pid, Name});
    return found;
}

std::vector<TProcessRef> ProcessesHolding(const std::string& Port, const std::string& ProcRoot)
{
    std::error_code ec;
    const fs::path device = fs::canonical(Port, ec);
    if (ec)
        return {};
    // A pseudo-terminal's number: the process that holds its master is the device's end of the line (a simulator,
    // which also keeps the terminal side open to keep it raw), not another program on it.
    const std::string pts = device.parent_path() == "/dev/pts" ? device.filename().string() : std::string();
    std::vector<TProcessRef> found;
    for (long pid : Pids(ProcRoot)) {
        // The asking program is not "another program", even while some thread of it has the port open.
        if (pid == static_cast<long>(::getpid()))
            continue;
        const fs::path dir = fs::path(ProcRoot) / std::to_string(pid);
        bool holds = false, master = false;
        // Another user's descriptors are not readable: that process is not seen, as the system means it.
        for (const auto& e : fs::directory_iterator(dir / "fd", ec)) {
            std::error_code lec;
            const fs::path target = fs::read_symlink(e.path(), lec);
            if (target == device)
                holds = true;
            else if (!pts.empty() && (target == "/dev/ptmx" || target == "/dev/pts/ptmx"))
                master = master || FdInfoField(dir / "fdinfo" / e.path().filename(), "tty-index") == pts;
        }
        if (holds && !master)
            found.push_back({pid, FirstLine(dir / "comm")});
    }
    return found;
}

std::vector<TUsbAdapter> ListUsbSerialAdapters(const std::string& SysRoot, const std::string& ProcRoot)
{
    const fs::path devices = fs::path(SysRoot) / "bus" / "usb" / "devices";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(devices, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<TUsbAdapter> found;
    for (const std::string& n : names) {
        const std::size_t colon = n.find(':');
        if (colon == std::string::npos)
            continue; // a device; its interfaces are what carry a port
        const fs::path iface = devices / n, device = devices / n.substr(0, colon);
        TUsbAdapter a;
        a.Vid = Hex16(FirstLine(device / "idVendor"));
        a.Pid = Hex16(FirstLine(device / "idProduct"));
        a.Chip = UsbSerialChip(a.Vid, a.Pid);
        const bool acm = FirstLine(iface / "bInterfaceClass") == "02" && FirstLine(iface / "bInterfaceSubClass") == "02";
        if (a.Chip.empty() && !acm)
            continue;
        if (a.Chip.empty())
            a.Chip = "CDC-ACM";
        // A vendor chip's extra interfaces (FTDI's second port has its own) are listed only when they are its first
        // or carry a port, so that one adapter without a driver is said once.
        a.Port = TtyOf(iface);
        const std::string ifNumber = FirstLine(iface / "bInterfaceNumber");
        if (a.Port.empty() && !acm && ifNumber != "00")
            continue;
        std::error_code lec;
        const fs::path driver = fs::read_symlink(iface / "driver", lec);
        a.Driver = lec ? std::string() : driver.filename().string();
        if (!a.Port.empty())
            a.Trouble = TAdapterTrouble::None;
        else if (a.Driver.empty())
            a.Trouble = TAdapterTrouble::NoDriver;
        else
            a.Trouble = TAdapterTrouble::Claimed;
        // A Braille display service claims these chips' ids on many desktops, through usbfs.
        if (a.Trouble == TAdapterTrouble::Claimed && a.Driver == "usbfs")
            a.Claimants = ProcessesNamed("brltty", ProcRoot);
        found.push_back(std::move(a));
    }
    return found;
}

std::vector<TUsbAdapter> ListUsbSerialAdapters() { return ListUsbSerialAdapters("/sys", "/proc"); }

std::vector<TProcessRef> ProcessesHolding(const std::string& Port) { return ProcessesHolding(Port, "/proc"); }
