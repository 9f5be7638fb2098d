// The rule of which group a user refused a port may be told to join.
#include "serial/port_access.h"

#include <algorithm>
#include <array>

namespace {

// Groups that hand out administration, raw disks, memory or every terminal: membership is never the advice.
constexpr std::array<const char*, 17> kSystemGroups = {
    "root", "wheel", "sudo", "admin",  "adm",   "shadow",          "disk",   "kmem", "mem",
    "sys",  "tty",   "bin",  "daemon", "staff", "systemd-journal", "docker", "lxd"};

constexpr unsigned kGroupRead = 040, kGroupWrite = 020;

} // namespace

std::string GroupToJoin(unsigned mode, unsigned gid, const std::string& name)
{
    if (gid == 0 || name.empty() || (mode & (kGroupRead | kGroupWrite)) != (kGroupRead | kGroupWrite))
        return {};
    if (std::find(kSystemGroups.begin(), kSystemGroups.end(), name) != kSystemGroups.end())
        return {};
    return name;
}
