// Hanging-indent word wrapping of the lines that start with blanks.
#include "base/text_wrap.h"

#include <algorithm>
#include <vector>

namespace {

// One indented line broken into lines of at most width, each with the indent in front, apart at br.
std::string WrapLine(const std::string& line, int width, const std::function<int(const std::string&)>& measure,
                     const std::string& br)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == 0 || start == std::string::npos)
        return line;
    const std::string indent = line.substr(0, start);
    // Words apart at blanks (no string streams: the Windows updater links without their locale machinery).
    std::vector<std::string> words;
    for (std::size_t at = start; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::string out, current;
    for (const std::string& word : words) {
        const std::string longer = current.empty() ? word : current + " " + word;
        if (!current.empty() && measure(indent + longer) > width) {
            out += (out.empty() ? "" : br) + indent + current;
            current = word;
        } else {
            current = longer;
        }
    }
    return out + (out.empty() ? "" : br) + indent + current;
}

} // namespace

std::string WrapIndented(const std::string& Text, int Width, const std::function<int(const std::string&)>& Measure)
{
    // New breaks are of the text's own kind: Windows' controls want "\r\n".
    const std::string br = Text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = Text.find('\n', from);
        std::string line = Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        out += WrapLine(line, Width, Measure, br) + (cr ? "\r" : "");
        if (end == std::string::npos)
            return out;
        out += "\n";
        from = end + 1;
    }
}
