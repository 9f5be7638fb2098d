// Which group a user refused a port is told to join: only one whose members may read and write the node, and never
// root's or another system group.
#include "serial/port_access.h"

#include <gtest/gtest.h>

TEST(GroupToJoin, OnlyAGroupThatGrantsTheNodeAndIsSafeToJoin)
{
    struct Case {
        const char* What;
        unsigned Mode, Gid;
        const char* Name;
        const char* Group;
    };
    const Case cases[] = {
        {"root:dialout 0660, a serial port", 020660, 20, "dialout", "dialout"},
        {"root:uucp 0660", 020660, 14, "uucp", "uucp"},
        {"root:root 0600", 020600, 0, "root", ""},
        {"root's group by number, 0660", 020660, 0, "root", ""},
        {"group may only read", 020640, 20, "dialout", ""},
        {"group may only write", 020620, 5, "dialout", ""},
        {"others may, the group may not", 020606, 20, "dialout", ""},
        {"a terminal's group", 020620, 5, "tty", ""},
        {"the administrators' group", 020660, 27, "sudo", ""},
        {"wheel", 020660, 10, "wheel", ""},
        {"raw disks", 020660, 6, "disk", ""},
        {"a group without a name", 020660, 4321, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupToJoin(c.Mode, c.Gid, c.Name), c.Group) << c.What;
}
