// The per-user virtual-port folder of a device simulator (see serial/virtual_ports.h).
#include "serial/virtual_ports.h"

#include "base/error.h"
#include "serial/comport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Base()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/nerid";
    return "/tmp/nerid-" + std::to_string(getuid());
}

[[noreturn]] void Fail(const std::string& what, const std::string& why) { throw Exception(what + " >> " + why); }

void CheckName(const char* op, const std::string& pName)
{
    if (pName.empty() || pName == "." || pName == ".." || pName.find('/') != std::string::npos)
        Fail(op, "недопустимое имя порта \"" + pName + "\"");
}

// Creates a folder 0700 or accepts an existing one that is ours, a real directory and closed to others.
void OwnFolder(const char* op, const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        Fail(op, folder + ": " + SystemErrorText(errno));
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        Fail(op, folder + ": " + SystemErrorText(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700)
        Fail(op, "папка " + folder + " не принадлежит пользователю или открыта другим");
}

// The locks this process holds, by entry name: each keeps its entry alive until it is unregistered or the process
// ends.
std::map<std::string, int>& HeldLocks()
{
    static std::map<std::string, int> locks;
    return locks;
}

std::string LockOf(const std::string& link) { return link + ".lock"; }

// Lets go of the lock this process holds on an entry, removing the lock file first.
void ReleaseLock(const std::string& name, const std::string& link)
{
    auto& held = HeldLocks();
    if (const auto it = held.find(name); it != held.end()) {
        unlink(LockOf(link).c_str());
        close(it->second);
        held.erase(it);
    }
}

} // namespace

std::string VirtualPortsFolder() { return Base() + "/ports"; }

bool IsVirtualPortEntry(const std::string& pPath)
{
    const std::size_t slash = pPath.rfind('/');
    return slash != std::string::npos && pPath.substr(0, slash) == VirtualPortsFolder();
}

bool VirtualPortAlive(const std::string& pLink)
{
    const int fd = open(LockOf(pLink).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // no lock: an entry nobody keeps
    // A shared lock is refused while the registering process holds its exclusive one.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void RemoveStaleVirtualPort(const std::string& pLink)
{
    const int fd = open(LockOf(pLink).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd); // alive after all
        return;
    }
    struct stat ls {};
    if (lstat(pLink.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
        unlink(pLink.c_str());
    if (fd >= 0) {
        unlink(LockOf(pLink).c_str());
        close(fd);
    }
}

std::string RegisterVirtualPort(const std::string& pName, const std::string& pPtsPath)
{
    const char* op = "RegisterVirtualPort";
    CheckName(op, pName);
    struct stat ts {};
    if (pPtsPath.rfind("/dev/pts/", 0) != 0 || stat(pPtsPath.c_str(), &ts) != 0 || !S_ISCHR(ts.st_mode))
        Fail(op, "\"" + pPtsPath + "\" не является псевдотерминалом");
    const std::string base = Base();
    if (std::getenv("XDG_RUNTIME_DIR") && *std::getenv("XDG_RUNTIME_DIR")) {
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
            Fail(op, base + ": " + SystemErrorText(errno));
    } else {
        OwnFolder(op, base); // /tmp is shared: the parent must be ours too
    }
    const std::string folder = VirtualPortsFolder();
    OwnFolder(op, folder);
    const std::string link = folder + "/" + pName;
    // The lock first: the link is never there without a living owner.
    auto& held = HeldLocks();
    if (held.find(pName) == held.end()) {
        const int fd = open(LockOf(link).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            Fail(op, LockOf(link) + ": " + SystemErrorText(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            Fail(op, err == EWOULDBLOCK ? "порт \"" + pName + "\" уже зарегистрирован другим процессом"
                                        : LockOf(link) + ": " + SystemErrorText(err));
        }
        held[pName] = fd;
    }
    struct stat ls {};
    if (lstat(link.c_str(), &ls) == 0) {
        if (!S_ISLNK(ls.st_mode))
            Fail(op, link + " уже существует и не является ссылкой");
        if (unlink(link.c_str()) != 0)
            Fail(op, link + ": " + SystemErrorText(errno));
    }
    if (symlink(pPtsPath.c_str(), link.c_str()) != 0)
        Fail(op, link + ": " + SystemErrorText(errno));
    return link;
}

void UnregisterVirtualPort(const std::string& pName)
{
    const char* op = "UnregisterVirtualPort";
    CheckName(op, pName);
    const std::string link = VirtualPortsFolder() + "/" + pName;
    struct stat ls {};
    if (lstat(link.c_str(), &ls) != 0) {
        if (errno == ENOENT) {
            ReleaseLock(pName, link);
            return;
        }
        Fail(op, link + ": " + SystemErrorText(errno));
    }
    if (!S_ISLNK(ls.st_mode))
        Fail(op, link + " не является ссылкой"); // only what a registration made is removed
    if (unlink(link.c_str()) != 0 && errno != ENOENT)
        Fail(op, link + ": " + SystemErrorText(errno));
    ReleaseLock(pName, link);
}
