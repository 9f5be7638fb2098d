// Port discovery on fixture trees standing in for /sys and for the virtual-port folder.
#include "base/error.h"
#include "serial/posix/sysfs_ports.h"
#include "serial/virtual_ports.h"
#include "tests/failure_text.h"
#include "tests/serial/fixture_tree.h"
#include "tests/serial/pty_peer.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Fixture : public FixtureTree {
protected:
    // A sysfs-like tree: a legacy UART that is the console, one of unknown type, a USB adapter, a virtual console.
    // The tty names are made up (ttyNRS*, ttyNRU*) so that no name here can stand for a device of the machine;
    // discovery goes by the tree's links and attributes, never by a name's prefix.
    void BuildSys(const std::string& active)
    {
        Put("devices/platform/serial8250/tty/ttyNRS0/x", "");
        Put("devices/pci/usb1/1-1/product", "USB-Serial Cable\n");
        Put("devices/pci/usb1/1-1/1-1:1.0/interface", "FT232R USB UART\n");
        Put("devices/pci/usb1/1-1/1-1:1.0/ttyNRU0/latency_timer", "16\n");
        Put("bus/usb-serial/drivers/ftdi_sio/x", "");
        Link("devices/pci/usb1/1-1/1-1:1.0/ttyNRU0/driver", root + "/bus/usb-serial/drivers/ftdi_sio");
        Put("class/tty/ttyNRS0/type", "4\n");
        Link("class/tty/ttyNRS0/device", root + "/devices/platform/serial8250");
        Put("class/tty/ttyNRS1/type", "0\n");
        Link("class/tty/ttyNRS1/device", root + "/devices/platform/serial8250");
        Link("class/tty/ttyNRU0/device", root + "/devices/pci/usb1/1-1/1-1:1.0/ttyNRU0");
        Put("class/tty/tty0/dev", "4:0\n");
        Put("class/tty/console/active", active + "\n");
    }
};

} // namespace

using SysfsDiscovery = Fixture;

TEST_F(SysfsDiscovery, ListsDevicesButNotTheConsoleOrUnknownUarts)
{
    BuildSys("tty0 ttyNRS0");
    EXPECT_EQ(ListSysfsPorts(root), (std::vector<std::string>{"/dev/ttyNRU0"}));
    Put("class/tty/console/active", "tty0\n");
    EXPECT_EQ(ListSysfsPorts(root), (std::vector<std::string>{"/dev/ttyNRS0", "/dev/ttyNRU0"}));
    EXPECT_TRUE(ListSysfsPorts(root + "/nowhere").empty());
}

TEST_F(SysfsDiscovery, InfoAndLatencyTimer)
{
    BuildSys("ttyNRS0");
    const APortsInfo info = ListSysfsPortsInfo(root);
    ASSERT_EQ(info.size(), 3u);
    const TPortInfo usb = FindPort(info, "/dev/ttyNRU0");
    EXPECT_EQ(usb.portType, 1);
    EXPECT_EQ(usb.portNumber, 0);
    EXPECT_EQ(usb.FN, "FT232R USB UART");
    EXPECT_EQ(usb.SV, "ftdi_sio");
    EXPECT_EQ(SysfsLatencyTimer(usb), 16u);
    const TPortInfo s1 = FindPort(info, "/dev/ttyNRS1");
    EXPECT_EQ(s1.portNumber, 1);
    try {
        SysfsLatencyTimer(s1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось получить значение \"LatencyTimer\"");
    }
    try {
        FindPort(info, "COM7");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Порт \"COM7\" не найден.");
    }
    try {
        ListSysfsPortsInfo(root + "/nowhere");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось открыть \"" + root + "/nowhere/class/tty\"");
    }
}

class VirtualPorts : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ports = root + "/ports";
        ASSERT_EQ(mkdir(ports.c_str(), 0700), 0);
    }
    void TearDown() override
    {
        for (int fd : held)
            close(fd);
        Fixture::TearDown();
    }
    // The entry's lock, held as its simulator holds it while it runs.
    void HoldLock(const std::string& link)
    {
        const int fd = open((link + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    std::string ports;
    PtyPeer pty;
    std::vector<int> held;
};

TEST_F(VirtualPorts, OnlyLinksToPtySlavesInATrustedFolder)
{
    Put("plain.txt", "data");
    fs::create_symlink(pty.SlavePath(), ports + "/sim1");
    HoldLock(ports + "/sim1");
    fs::create_symlink(pty.SlavePath(), ports + "/orphan");   // a pty slave, but nobody holds its lock
    fs::create_symlink("/dev/null", ports + "/null");         // a character device, but not a pty
    fs::create_symlink(root + "/plain.txt", ports + "/file"); // not a device at all
    fs::create_symlink("/dev/pts/ptmx", ports + "/ptmx");     // under /dev/pts, but not a slave
    fs::create_symlink("/dev/pts/999999", ports + "/gone");   // dangling
    fs::create_symlink("/dev/sda", ports + "/disk");          // outside /dev/pts
    Put("ports/regular", "");
    EXPECT_EQ(ListVirtualPorts(ports, getuid()), (std::vector<std::string>{ports + "/sim1"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports + "/orphan"))); // removed where it was found

    EXPECT_TRUE(ListVirtualPorts(ports, getuid() + 1).empty()); // someone else's folder
    chmod(ports.c_str(), 0755);
    EXPECT_TRUE(ListVirtualPorts(ports, getuid()).empty()); // open to others
    chmod(ports.c_str(), 0700);
    fs::create_directory_symlink(ports, root + "/alias");
    EXPECT_TRUE(ListVirtualPorts(root + "/alias", getuid()).empty()); // the folder itself is a link
    EXPECT_TRUE(ListVirtualPorts(root + "/missing", getuid()).empty());
}

TEST_F(VirtualPorts, RegisterAndUnregisterForASimulator)
{
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    EXPECT_EQ(VirtualPortsFolder(), root + "/nerid/ports");
    const std::string link = RegisterVirtualPort("sim1", pty.SlavePath());
    EXPECT_EQ(link, root + "/nerid/ports/sim1");
    struct stat st {};
    ASSERT_EQ(lstat(VirtualPortsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const auto listed = TBasicComPortCtrl::ListPorts();
    EXPECT_NE(std::find(listed.begin(), listed.end(), link), listed.end());
    // Registering again replaces the link; the port opens through it.
    EXPECT_EQ(RegisterVirtualPort("sim1", pty.SlavePath()), link);
    THandle h = TBasicComPortCtrl::Open(link, GENERIC_READ_WRITE);
    TBasicComPortCtrl::Close(h);

    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_THROW(RegisterVirtualPort(bad, pty.SlavePath()), Exception) << bad;
    EXPECT_THROW(RegisterVirtualPort("sim2", "/dev/null"), Exception);
    EXPECT_THROW(RegisterVirtualPort("sim2", root + "/nerid"), Exception);

    UnregisterVirtualPort("sim1");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    UnregisterVirtualPort("sim1"); // already gone: fine
    std::ofstream(VirtualPortsFolder() + "/notalink") << "x";
    EXPECT_THROW(UnregisterVirtualPort("notalink"), Exception);
    EXPECT_TRUE(fs::exists(VirtualPortsFolder() + "/notalink"));
    const auto after = TBasicComPortCtrl::ListPorts();
    EXPECT_EQ(std::find(after.begin(), after.end(), link), after.end());

    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualPortsFolder(), "/tmp/nerid-" + std::to_string(getuid()) + "/ports");
}

// A simulator that ends without unregistering (killed) leaves its entry; the kernel gives its pty number to the next
// program that asks, here the test's own pseudo-terminal. Discovery never lists the entry, an open of it fails as no
// such port, nothing reaches that pseudo-terminal, and the entry is gone.
TEST_F(VirtualPorts, AnEntryWhoseSimulatorEndedIsNeverOpenedAndIsRemoved)
{
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // A process that registers the entry and ends without unregistering it, as if killed.
    const auto registerAndDie = [this](const std::string& name) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                RegisterVirtualPort(name, pty.SlavePath());
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const std::string link = VirtualPortsFolder() + "/dead";
    ASSERT_TRUE(registerAndDie("dead"));
    ASSERT_TRUE(fs::is_symlink(link)); // left behind

    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::Open(link, GENERIC_READ_WRITE); }),
              "TBasicComPortCtrl.Open(" + link + ") >> Порт не найден.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(link + ".lock"));

    // Left behind again: discovery passes over it and removes it.
    ASSERT_TRUE(registerAndDie("dead"));
    ASSERT_TRUE(fs::is_symlink(link));
    const auto listed = TBasicComPortCtrl::ListPorts();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), link), listed.end());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    pollfd p{pty.Master(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0); // nothing was written to the pseudo-terminal
    // A stale entry whose pty number nobody holds now is removed as well.
    fs::create_symlink("/dev/pts/999999", VirtualPortsFolder() + "/gone");
    TBasicComPortCtrl::ListPorts();
    EXPECT_FALSE(fs::exists(fs::symlink_status(VirtualPortsFolder() + "/gone")));

    // A living simulator's entry is listed, and its own unregistering takes the lock away with the link.
    const std::string alive = RegisterVirtualPort("alive", pty.SlavePath());
    EXPECT_TRUE(VirtualPortAlive(alive));
    const auto now = TBasicComPortCtrl::ListPorts();
    EXPECT_NE(std::find(now.begin(), now.end(), alive), now.end());
    UnregisterVirtualPort("alive");
    EXPECT_FALSE(fs::exists(alive + ".lock"));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(VirtualPorts, AnUntrustedFolderIsNotUsedForRegistration)
{
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    fs::create_directories(root + "/nerid/ports");
    chmod((root + "/nerid/ports").c_str(), 0777);
    EXPECT_THROW(RegisterVirtualPort("sim1", pty.SlavePath()), Exception);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/nerid/ports/sim1")));
}
