// A child process with a name of its own (as the system shows it) that holds a port open, as a terminal program
// would, optionally with the exclusive lock the port layer takes: the far end of "which program holds this port".
// POSIX; killed and reaped with the object.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class TNamedHolder {
public:
    // Starts the child named Name (at most 15 bytes) holding Port; Holding() tells whether it opened (and locked) it.
    TNamedHolder(const std::string& Port, const char* Name, bool Lock)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            // Another program holds nothing of its parent's: a pseudo-terminal's master, or any other port.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1])
                    ::close(fd);
            prctl(PR_SET_NAME, Name, 0, 0, 0);
            const int fd = ::open(Port.c_str(), O_RDWR | O_NOCTTY);
            const bool ok = fd >= 0 && (!Lock || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
            (void)!::write(ready[1], ok ? "1" : "0", 1);
            pause();
            _exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        FHolding = FPid > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
    }
    ~TNamedHolder()
    {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    TNamedHolder(const TNamedHolder&) = delete;
    TNamedHolder& operator=(const TNamedHolder&) = delete;

    pid_t Pid() const { return FPid; }
    bool Holding() const { return FHolding; }

private:
    pid_t FPid = -1;
    bool FHolding = false;
};
