// The tool's help texts: one line per command in `nerid --help`, the details in `nerid COMMAND --help`.
#include "cli/commands.h"

#include <algorithm>
#include <memory>
#include <sstream>

std::string Paragraphs(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find("\n\n", from), text.size());
        out += (out.empty() ? "" : "\n\n") + Wrapped(text.substr(from, end - from), width);
        from = end + 2;
    }
    return out;
}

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

namespace {

// Option descriptions wrapped into their column, so that no line of a help (and of the manual page made from it,
// which indents each command's help by 7 columns) is wider than kHelpWidth.
class THelpFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* opt) const override
    {
        return Wrapped(CLI::Formatter::make_option_desc(opt), kHelpWidth - get_column_width());
    }
};

} // namespace

void UseHelpFormatter(CLI::App& app) { app.formatter(std::make_shared<THelpFormatter>()); }

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary, const std::string& details)
{
    CLI::App* cmd = app.add_subcommand(name, summary);
    cmd->footer("\n" + Paragraphs(details));
    return cmd;
}

void AddLeaveOutAboveFlag(CLI::App* cmd, bool& v)
{
    cmd->add_flag("--leave-out-above", v,
                  "leave out Intel HEX data above the updater's address range (0x20000), such as fuses, with a "
                  "warning, instead of refusing the file");
}

const char* DbOptionHelp()
{
    return "the database, as PostgreSQL's connection string (\"host=10.0.0.5 dbname=line user=station\" or "
           "postgresql://station@10.0.0.5/line); the password from PGPASSWORD or the password file, never on the "
           "command line";
}
