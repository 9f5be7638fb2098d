// A test's own folder under /tmp to lay out trees that stand in for /sys and /proc: files with their text, directory
// links and USB devices, removed after the test. One per test case (gtest fixture).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class FixtureTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/nerid-tree-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The file rel (below root) with text, its folders made.
    void Put(const std::string& rel, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    }
    // A link rel (below root) to the folder target.
    void Link(const std::string& rel, const std::string& target)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
        std::filesystem::create_directory_symlink(target, root + "/" + rel);
    }
    // A USB device under sys/bus/usb/devices/<dev> with one interface <dev>:1.0 of class iclass, bound to driver
    // (none when empty), with the tty it made (none when empty; "tty/" in front: inside a tty folder, as cdc-acm
    // makes it). Use made-up tty names (ttyNRU*, ttyNRA*): none may stand for a device of the machine.
    void UsbDevice(const std::string& dev, const std::string& vid, const std::string& pid, const std::string& iclass,
                   const std::string& driver, const std::string& tty)
    {
        const std::string d = "sys/bus/usb/devices/" + dev, i = d + ":1.0";
        Put(d + "/idVendor", vid + "\n");
        Put(d + "/idProduct", pid + "\n");
        Put(i + "/bInterfaceClass", iclass + "\n");
        Put(i + "/bInterfaceSubClass", iclass == "02" ? "02\n" : "00\n");
        Put(i + "/bInterfaceNumber", "00\n");
        if (!tty.empty())
            Put(i + "/" + tty + "/dev", "188:0\n");
        if (!driver.empty()) {
            Put("sys/bus/usb/drivers/" + driver + "/x", "");
            Link(i + "/driver", root + "/sys/bus/usb/drivers/" + driver);
        }
    }
    std::string root;
};
