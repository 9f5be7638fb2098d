// Running programs from tests on Linux: through the shell, with every argument quoted.
#include "tests/cli/process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

// Wraps the text in single quotes and turns each quote inside into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell passes it unchanged.
std::string Quote(const std::string& s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Reads the whole file as bytes and then deletes it, so the next run cannot see stale output.
std::string Take(const std::string& file)
{
    std::string text;
    {
        std::ifstream f(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::remove(file.c_str());
    return text;
}

} // namespace

TRun RunProgram(const std::string& Program, const std::vector<std::string>& Args, const std::string& OutFile,
                const std::string& ErrFile)
{
    std::string cmd = Quote(Program);
    for (const std::string& a : Args)
        cmd += " " + Quote(a);
    cmd += " >" + Quote(OutFile) + " 2>" + Quote(ErrFile);
    TRun r;
    const int st = std::system(cmd.c_str());
    // The exit code counts only when the program exited normally; ended by a signal, it is -1.
    r.Rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.Out = Take(OutFile);
    r.Err = Take(ErrFile);
    return r;
}

std::string ToolsFolder()
{
    // Empty when NERID_BUILD_DIR is unset, which the fixture asserts against.
    const char* b = std::getenv("NERID_BUILD_DIR");
    return b ? std::string(b) + "/bin" : std::string();
}

std::string ToolName(const std::string& Tool) { return Tool; }
