// USB serial adapters on Windows, from the device tree under System\CurrentControlSet\Enum (USB and FTDIBUS): each
// present device of a common chip's USB ids, with the configuration manager's problem code where the system answers
// for it (cfgmgr32, looked up at run time) and otherwise the tree's own flags; a device whose driver is missing or
// failed has no port. Windows does not say which program holds a port (the search says "another program").
#include "serial/win32/win32_api.h"
#include "serial/win32/reg_key.h"

#include "serial/usb_adapters.h"

#include <cstdlib>
#include <optional>

namespace {

const char kEnum[] = "System\\CurrentControlSet\\Enum";

// Configuration manager results and flags (cfgmgr32.h) this walk reads.
constexpr DWORD kCrSuccess = 0;
constexpr ULONG kDnHasProblem = 0x00000400;
constexpr DWORD kConfigFlagFailedInstall = 0x00000040; // the tree's own mark of a device whose driver install failed
constexpr DWORD kConfigFlagReinstall = 0x00000020;

// Problem codes that mean the device has no working driver: not configured (1), failed to start (10), to be
// reinstalled (18), no driver installed (28), the driver not added (31), its entry failed (37), it failed to load
// (39), unsigned (52).
bool DriverProblem(ULONG problem)
{
    switch (problem) {
    case 1:
    case 10:
    case 18:
    case 28:
    case 31:
    case 37:
    case 39:
    case 52:
        return true;
    default:
        return false;
    }
}

// The problem code of the present device with that instance id; none when the configuration manager does not answer
// (no such function, or it does not know the device).
std::optional<ULONG> ProblemCode(const std::string& instanceId)
{
    using TLocate = DWORD(WINAPI*)(DWORD*, const wchar_t*, ULONG);
    using TStatus = DWORD(WINAPI*)(ULONG*, ULONG*, DWORD, ULONG);
    static const HMODULE cfg = LoadLibraryW(L"cfgmgr32.dll");
    static const auto locate =
        cfg ? reinterpret_cast<TLocate>(reinterpret_cast<void*>(GetProcAddress(cfg, "CM_Locate_DevNodeW"))) : nullptr;
    static const auto status =
        cfg ? reinterpret_cast<TStatus>(reinterpret_cast<void*>(GetProcAddress(cfg, "CM_Get_DevNode_Status")))
            : nullptr;
    if (!locate || !status)
        return std::nullopt;
    std::wstring id = Widen(instanceId);
    DWORD node = 0;
    if (locate(&node, id.c_str(), 0 /* CM_LOCATE_DEVNODE_NORMAL: present devices only */) != kCrSuccess)
        return std::nullopt;
    ULONG flags = 0, problem = 0;
    if (status(&flags, &problem, node, 0) != kCrSuccess)
        return std::nullopt;
    return (flags & kDnHasProblem) ? problem : 0;
}

// "VID_1A86&PID_7523" (USB) or "VID_0403+PID_6001+A10K1234A" (FTDIBUS): the 4 hex digits after key; 0 when missing.
std::uint16_t IdAfter(const std::string& name, const char* key)
{
    const std::size_t at = name.find(key);
    if (at == std::string::npos)
        return 0;
    const std::string digits = name.substr(at + 4, 4);
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
    return digits.size() == 4 && end == digits.c_str() + 4 ? static_cast<std::uint16_t>(v) : 0;
}

} // namespace

std::vector<TUsbAdapter> ListUsbSerialAdapters(const std::vector<std::string>& Enumerators)
{
    std::vector<TUsbAdapter> found;
    for (const std::string& e : Enumerators) {
        const std::string root = std::string(kEnum) + "\\" + e;
        TRegKey bus;
        if (!bus.Open(HKEY_LOCAL_MACHINE, root))
            continue;
        for (const std::string& d : bus.SubKeys()) {
            TUsbAdapter a;
            a.Vid = IdAfter(d, "VID_");
            a.Pid = IdAfter(d, "PID_");
            a.Chip = UsbSerialChip(a.Vid, a.Pid);
            if (a.Chip.empty())
                continue;
            // A composite device's interfaces ("...&MI_01") would say one adapter twice.
            if (d.find("&MI_") != std::string::npos && d.find("&MI_00") == std::string::npos)
                continue;
            TRegKey device;
            if (!device.Open(HKEY_LOCAL_MACHINE, root + "\\" + d))
                continue;
            for (const std::string& i : device.SubKeys()) {
                TRegKey inst;
                // "Control" is there while the device is present, as for the port walk: a device plugged in once
                // and gone since is no finding.
                if (!inst.Open(HKEY_LOCAL_MACHINE, root + "\\" + d + "\\" + i) || !inst.HasSubKey("Control"))
                    continue;
                TUsbAdapter one = a;
                one.Driver = inst.ReadString("Service");
                TRegKey params;
                if (params.Open(inst.Key(), "Device Parameters"))
                    one.Port = params.ReadString("PortName");
                bool noDriver = false;
                if (const std::optional<ULONG> problem = ProblemCode(e + "\\" + d + "\\" + i)) {
                    noDriver = DriverProblem(*problem);
                } else {
                    DWORD flags = 0;
                    const bool failed =
                        inst.ReadDword("ConfigFlags", flags) && (flags & (kConfigFlagFailedInstall | kConfigFlagReinstall));
                    noDriver = failed || (one.Driver.empty() && !inst.HasValue("Driver"));
                }
                one.Trouble = noDriver ? TAdapterTrouble::NoDriver : TAdapterTrouble::None;
                if (noDriver)
                    one.Port.clear();
                found.push_back(std::move(one));
            }
        }
    }
    return found;
}

std::vector<TUsbAdapter> ListUsbSerialAdapters() { return ListUsbSerialAdapters({"USB", "FTDIBUS"}); }

std::vector<TProcessRef> ProcessesHolding(const std::string&) { return {}; }
