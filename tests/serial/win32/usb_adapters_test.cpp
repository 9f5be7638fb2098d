// USB serial adapters from the Windows device tree, over devices a test lays out under an enumerator of its own:
// present devices of the common chips with their port, or without a driver (by the configuration manager's problem
// code where it knows the device, otherwise by the tree's own install flags), absent ones and other devices left out.
#include "serial/usb_adapters.h"

#include "tests/serial/expect_adapters.h"
#include "tests/serial/win32/reg_tree.h"

#include <gtest/gtest.h>

namespace {

class UsbDeviceTree : public RegTree {
protected:
    void SetUp() override
    {
        enumerator = "NERIDUSB" + std::to_string(GetCurrentProcessId());
        base = "System\\CurrentControlSet\\Enum\\" + enumerator;
        if (!Key(base, true))
            GTEST_SKIP() << "the device tree is not writable here";
    }
    void TearDown() override
    {
        if (!enumerator.empty())
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(base).c_str());
    }
    // A device instance: present (its Control key) or not, bound to a service (none when empty), with its port.
    std::string Instance(const std::string& device, const std::string& instance, bool present,
                         const std::string& service, const std::string& port)
    {
        const std::string path = base + "\\" + device + "\\" + instance;
        Key(path);
        if (present)
            Key(path + "\\Control");
        if (!service.empty()) {
            TextAt(path, "Service", service);
            TextAt(path, "Driver", "{4d36e978-e325-11ce-bfc1-08002be10318}\\0042");
        }
        if (!port.empty())
            TextAt(path + "\\Device Parameters", "PortName", port);
        return path;
    }

    std::string enumerator, base;
};

} // namespace

TEST_F(UsbDeviceTree, PresentAdaptersWithTheirPortOrWithoutADriver)
{
    Instance("VID_10C4&PID_EA60", "NERID1", true, "silabser", "COM91"); // CP210x with its port
    Instance("VID_1A86&PID_7523", "NERID2", true, "", "");              // CH340, no driver installed
    const std::string failed = Instance("VID_067B&PID_2303", "NERID3", true, "Ser2pl", "");
    DwordAt(failed, "ConfigFlags", 0x40);                        // PL2303 whose driver install failed
    Instance("VID_1A86&PID_7523", "NERID4", false, "", "");      // a CH340 plugged in once, gone since
    Instance("VID_046D&PID_C52B", "NERID5", true, "HidUsb", ""); // a mouse: no serial adapter
    Instance("VID_0403&PID_6001&MI_01", "NERID6", true, "", ""); // an FTDI's second interface

    const std::vector<TUsbAdapter> a = ListUsbSerialAdapters({enumerator});
    ExpectAdapters(a, {
                          {"PL2303", 0x067B, 0x2303, "", TAdapterTrouble::NoDriver, "Ser2pl"},
                          {"CP210x", 0x10C4, 0xEA60, "COM91", TAdapterTrouble::None, "silabser"},
                          {"CH340", 0x1A86, 0x7523, "", TAdapterTrouble::NoDriver, ""},
                      });
    // No such enumerator: nothing, and no failure.
    EXPECT_TRUE(ListUsbSerialAdapters({enumerator + "X"}).empty());
}
