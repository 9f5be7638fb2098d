// USB serial adapters on a fixture tree standing in for /sys (and /proc for the claimants), and the processes that
// hold a port, found in the real /proc: a child that holds a pseudo-terminal under a name of its own.
#include "serial/usb_adapters.h"

#include "tests/named_holder.h"
#include "tests/serial/expect_adapters.h"
#include "tests/serial/fixture_tree.h"
#include "tests/serial/pty_peer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class UsbAdapters : public FixtureTree {};

} // namespace

TEST_F(UsbAdapters, EachChipWithItsPortOrWhyItHasNone)
{
    UsbDevice("1-1", "0403", "6001", "ff", "ftdi_sio", "ttyNRU0");    // FTDI with its port
    UsbDevice("1-2", "1a86", "7523", "ff", "", "");                   // CH340, no driver
    UsbDevice("1-3", "1a86", "7523", "ff", "usbfs", "");              // CH340 taken through usbfs, brltty runs
    UsbDevice("1-4", "10c4", "ea60", "ff", "cp210x", "ttyNRU1");      // CP210x with its port
    UsbDevice("1-5", "2341", "0043", "02", "cdc_acm", "tty/ttyNRA0"); // a CDC-ACM interface with its port
    UsbDevice("1-6", "046d", "c52b", "03", "usbhid", "");             // a mouse: no serial adapter
    UsbDevice("1-7", "067b", "2303", "ff", "hub_like", "");           // PL2303 bound to some other driver
    Put("proc/812/comm", "brltty\n");
    Put("proc/900/comm", "bash\n");

    const std::vector<TUsbAdapter> a = ListUsbSerialAdapters(root + "/sys", root + "/proc");
    ASSERT_EQ(a.size(), 6u);
    ExpectAdapters(a, {
                          {"FTDI", 0x0403, 0x6001, "/dev/ttyNRU0", TAdapterTrouble::None, "ftdi_sio"},
                          {"CH340", 0x1A86, 0x7523, "", TAdapterTrouble::NoDriver, ""},
                          {"CH340", 0x1A86, 0x7523, "", TAdapterTrouble::Claimed, "usbfs"},
                          {"CP210x", 0x10C4, 0xEA60, "/dev/ttyNRU1", TAdapterTrouble::None, "cp210x"},
                          {"CDC-ACM", 0x2341, 0x0043, "/dev/ttyNRA0", TAdapterTrouble::None, "cdc_acm"},
                          {"PL2303", 0x067B, 0x2303, "", TAdapterTrouble::Claimed, "hub_like"},
                      });
    // Only the adapter held through usbfs names the service that claims such chips.
    ASSERT_EQ(a[2].Claimants.size(), 1u);
    EXPECT_EQ(a[2].Claimants[0].Pid, 812);
    EXPECT_EQ(a[2].Claimants[0].Name, "brltty");
    EXPECT_TRUE(a[5].Claimants.empty());
    // Without the service running, the usbfs adapter is still claimed, by no program the tool can name.
    fs::remove_all(root + "/proc/812");
    EXPECT_TRUE(ListUsbSerialAdapters(root + "/sys", root + "/proc")[2].Claimants.empty());
    // No USB tree at all: nothing, and no failure.
    EXPECT_TRUE(ListUsbSerialAdapters(root + "/nothing", root + "/proc").empty());
}

TEST(PortHolders, TheProcessThatHoldsAPseudoTerminalByItsName)
{
    PtyPeer pty;
    std::vector<TProcessRef> holders;
    pid_t child = 0;
    {
        TNamedHolder holder(pty.SlavePath(), "nerid-holder", false);
        ASSERT_TRUE(holder.Holding());
        child = holder.Pid();
        holders = ProcessesHolding(pty.SlavePath());
    }
    bool seen = false;
    for (const TProcessRef& p : holders)
        seen = seen || (p.Pid == child && p.Name == "nerid-holder");
    EXPECT_TRUE(seen) << holders.size() << " holders";
    // A port that is no file has no holder.
    EXPECT_TRUE(ProcessesHolding("/nonexistent/port").empty());
}
