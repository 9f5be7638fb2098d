// Whether this user may open a port at all: on Linux a serial port node usually belongs to a group (dialout, uucp)
// that a new user is not in, and the kernel refuses the open. Any thread; reads the file system only.
#pragma once

#include <string>

// Why this process may not open a port.
struct TPortRefusal {
    bool Refused = false; // the node exists and this process lacks the permission to read and write it
    // The group whose members may read and write the node, when a user may be advised to join it; empty when there is
    // none (only the node's owner may open it, or its group is one no user should join): an administrator must help.
    std::string Group;
};

// The refusal of a port's device node (a virtual port's link is followed); nothing refused when this process has the
// permission, when the node does not exist, and on Windows (which has no such owner group: a refused port shows
// there as busy).
TPortRefusal PortRefusal(const std::string& port);

// The rule behind TPortRefusal::Group, from the node's permission bits (mode, as st_mode), its group's number and
// name ("" when the number has no name): the group only when its members may read and write, and when it is neither
// root's nor a group that grants more than serial ports (wheel, sudo, disk, tty, ...).
std::string GroupToJoin(unsigned mode, unsigned gid, const std::string& name);
