// nerid: the vendor's tool for making and inspecting updaters.
#include "base/error.h"
#include "base/format.h"
#include "base/texts.h"
#include "cli/commands.h"
#include "package/package_error.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Exit code of a command line the tool cannot read.
constexpr int kUsageExit = 2;

std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The candidate closest to word, empty when none is near enough to be a slip of the keyboard.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates)
{
    if (word.empty())
        return {}; // nothing typed is near nothing, however short a name
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& c : candidates) {
        const std::size_t d = EditDistance(word, c);
        if (d < bestDistance || (c.rfind(word, 0) == 0 && !word.empty() && bestDistance > 1)) {
            bestDistance = std::min(d, bestDistance);
            best = c;
        }
    }
    return best;
}

std::vector<std::string> CommandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The subcommand the command line names, if any.
CLI::App* NamedCommand(CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue;
        try {
            return app.get_subcommand(argv[i]);
        } catch (const CLI::OptionNotFound&) {
            return nullptr;
        }
    }
    return nullptr;
}

int UsageError(CLI::App& app, const CLI::ParseError& e, int argc, char** argv)
{
    CLI::App* sub = NamedCommand(app, argc, argv);
    if (!sub) {
        // An option of nerid's own that it does not know, named as it was typed.
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.size() < 2 || a[0] != '-' || a == "--help" || a == "-h" || a == "--version")
                continue;
            std::cerr << "nerid: unknown option '" << a << "'";
            const std::string near = Nearest(a.substr(0, a.find('=')), {"--help", "--version"});
            if (!near.empty())
                std::cerr << "; did you mean " << near << "?";
            std::cerr << " (nerid --help tells more)\n";
            return kUsageExit;
        }
        std::string word;
        for (int i = 1; i < argc && word.empty(); ++i)
            if (argv[i][0] != '-')
                word = argv[i];
        std::cerr << "nerid: "
                  << (word.empty() ? std::string("a command is required") : "unknown command '" + word + "'");
        const std::string near = Nearest(word, CommandNames(app));
        if (!near.empty())
            std::cerr << "; did you mean 'nerid " << near << "'?";
        std::cerr << "\nThe commands:";
        for (const std::string& c : CommandNames(app))
            std::cerr << " " << c;
        std::cerr << " (nerid --help tells more)\n";
        return kUsageExit;
    }
    std::string text = e.what();
    // Options the command does not know (the parser's left-overs): name the nearest one it does to the first.
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        for (const std::string& a : app.remaining(true)) {
            if (a.size() < 2 || a[0] != '-')
                continue;
            std::vector<std::string> options;
            for (const CLI::Option* o : sub->get_options())
                for (const std::string& n : o->get_lnames())
                    options.push_back("--" + n);
            const std::string near = Nearest(a.substr(0, a.find('=')), options);
            if (!near.empty())
                text += "; did you mean " + near + "?";
            break;
        }
    }
    std::cerr << "nerid " << sub->get_name() << ": " << text << " (nerid " << sub->get_name()
              << " --help tells more)\n";
    return kUsageExit;
}

// Whether the command that ran was asked for JSON: then stdout carries one JSON document whatever happens.
bool WantsJson(const CLI::App& app)
{
    for (const CLI::App* sub : app.get_subcommands()) {
        const CLI::Option* o = sub->get_option_no_throw("--json");
        if (o && o->count() > 0)
            return true;
    }
    return false;
}

// {"error": {"code": "0x0304", "message": "..."}} on one line: a package refusal's code and words; code null for a
// refusal without one, whose message is its whole text.
void PrintJsonError(const std::exception& e)
{
    nlohmann::ordered_json error;
    const auto* refusal = dynamic_cast<const EPackageError*>(&e);
    error["code"] = refusal ? nlohmann::ordered_json(Format("0x%.4X", refusal->Code())) : nlohmann::ordered_json();
    error["message"] = !refusal                   ? std::string(e.what())
                       : refusal->Words().empty() ? Format("0x%.4X", refusal->Code())
                                                  : refusal->Words();
    // One line: a station's JSON lines stay one document per line.
    std::cout << nlohmann::ordered_json{{"error", error}}.dump() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    TConsoleSession session(argc, argv);
    Lang = 1; // the tool speaks English: the texts it shares with the window are taken in that language
    // Named, so that a usage line says "nerid", not the path it was started by.
    CLI::App app{"nerid: makes firmware updaters, programs devices headless, simulates devices", "nerid"};
    UseHelpFormatter(app);
    app.footer("\n" + Wrapped("`nerid COMMAND --help` tells more of each command. Exit codes: 0 done, 1 refused or "
                              "failed (with what is wrong on stderr), 2 a command line it cannot read, 129/130/143 "
                              "ended by SIGHUP/Ctrl-C/SIGTERM."));
    app.set_version_flag("--version", NERID_VERSION, "Prints the version of nerid and its updaters");
    app.require_subcommand(1);
    AddContainerCommand(app);
    AddPackCommand(app);
    AddInfoCommand(app);
    AddSearchCommand(app);
    AddFlashCommand(app);
    AddVerifyCommand(app);
    AddShipCommand(app);
    AddBoardCommand(app);
    AddLineCommand(app);
    AddDbCommand(app);
    AddPlatformCommands(app);
    try {
        app.parse(session.Argc(), session.Argv());
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(app, e, session.Argc(), session.Argv());
    } catch (const Exception& e) {
        std::cout.flush();
        if (WantsJson(app))
            PrintJsonError(e);
        std::cout.flush();
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const TExitCode& e) {
        return e.Code;
    } catch (const std::exception& e) {
        // Not a refusal of the tool's own: a fault to report, not a message to act on.
        const std::string text = std::string("an internal failure (") + e.what() +
                                 "); nothing was written: please report it with the command line";
        std::cout.flush();
        if (WantsJson(app))
            PrintJsonError(Exception(text));
        std::cout.flush();
        std::cerr << "nerid: " << text << "\n";
        return 1;
    }
    return 0;
}
