// USB serial adapters as the system shows them, with their port or why they have none, and the processes that hold a
// port or claim an adapter: what a search that found no device can tell the user about what lies before the first
// byte. Reads the system's own files only (Linux: sysfs and /proc as plain files); never opens a port. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A process: its id and its name as the system gives it (Linux: /proc/<pid>/comm).
struct TProcessRef {
    long Pid = 0;
    std::string Name;
};

// Why an adapter has no port.
enum class TAdapterTrouble : std::uint8_t {
    None,      // it has its port
    NoDriver,  // no driver is bound to it (Linux: no driver link; Windows: the driver is missing or failed)
    Claimed,   // another driver or a program took it (Linux: bound to usbfs or a driver without a tty)
};

struct TUsbAdapter {
    std::string Chip;       // "FTDI", "CH340", "CH341", "CH9102", "CP210x", "PL2303", "CDC-ACM"
    std::uint16_t Vid = 0;  // USB vendor id
    std::uint16_t Pid = 0;  // USB product id
    std::string Port;       // /dev/ttyUSB0 and the like; empty without one
    TAdapterTrouble Trouble = TAdapterTrouble::None;
    std::string Driver;     // the driver bound to it, when one is ("usbfs": a program claims it through libusb)
    std::vector<TProcessRef> Claimants; // Claimed through usbfs: running programs known to claim adapters (brltty)
};

// The chip of a common USB serial adapter by its USB ids ("CH340", "FTDI", ...); empty for another device.
std::string UsbSerialChip(std::uint16_t Vid, std::uint16_t Pid);

// Every interface of a USB serial adapter the system shows, in sysfs order (the system's roots).
std::vector<TUsbAdapter> ListUsbSerialAdapters();

// The processes other than this one that have Port open (Linux: any of their file descriptors leads to Port's device
// node), as far as this user may see; none where the system does not tell (Windows).
std::vector<TProcessRef> ProcessesHolding(const std::string& Port);

#if defined(_WIN32)
// The same from the device tree's given enumerators (the system's: "USB" and "FTDIBUS"), so that tests can lay out
// devices of their own under a name of their own.
std::vector<TUsbAdapter> ListUsbSerialAdapters(const std::vector<std::string>& Enumerators);
#else
// The same, with their roots as parameters, so that fixture trees can stand in for /sys and /proc in tests.
std::vector<TUsbAdapter> ListUsbSerialAdapters(const std::string& SysRoot, const std::string& ProcRoot);
std::vector<TProcessRef> ProcessesHolding(const std::string& Port, const std::string& ProcRoot);
std::vector<TProcessRef> ProcessesNamed(const std::string& Name, const std::string& ProcRoot);
#endif
