// The tool's help texts: one line per command in `nerid --help`, the details in `nerid COMMAND --help`.
#include "cli/commands.h"

#include <sstream>

std::string Wrapped(const std::string& text, std::size_t width)
{
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary, const std::string& details)
{
    CLI::App* cmd = app.add_subcommand(name, summary);
    cmd->footer("\n" + Wrapped(details));
    return cmd;
}
