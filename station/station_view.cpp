// The station's block of fixture lines, rewritten in place with the cursor-up and erase sequences every terminal of
// today takes (a console of Windows once asked for them).
#include "station/station_view.h"

#include <algorithm>

std::size_t ColumnsOf(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

namespace {

// Where text's code points start, and the end.
std::vector<std::size_t> CodePointStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The first and the last n code points of text (all of it when shorter).
std::string FirstColumns(const std::string& text, std::size_t n)
{
    const auto starts = CodePointStarts(text);
    return text.substr(0, starts[std::min(n, starts.size() - 1)]);
}
std::string LastColumns(const std::string& text, std::size_t n)
{
    const auto starts = CodePointStarts(text);
    const std::size_t count = starts.size() - 1;
    return text.substr(starts[count > n ? count - n : 0]);
}

} // namespace

std::string FitColumns(const std::string& text, std::size_t columns)
{
    if (ColumnsOf(text) <= columns)
        return text;
    const std::size_t keep = columns > 3 ? columns - 3 : 0;
    return FirstColumns(text, keep) + std::string("...").substr(0, columns - keep);
}

std::vector<std::string> DistinctNames(const std::vector<std::string>& names, std::size_t columns)
{
    const bool tooLong =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return ColumnsOf(n) > columns; });
    if (!tooLong || columns < 8)
        return names;
    // The beginning a name shares with the name most like it says nothing about which is which (cut at a whole code
    // point).
    const auto sharedStart = [&](std::size_t i) {
        std::size_t common = 0;
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (j == i)
                continue;
            std::size_t k = 0;
            while (k < names[i].size() && k < names[j].size() && names[i][k] == names[j][k])
                ++k;
            common = std::max(common, k);
        }
        while (common > 0 && common < names[i].size() && (static_cast<unsigned char>(names[i][common]) & 0xC0) == 0x80)
            --common;
        return common;
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        const std::size_t common = sharedStart(i);
        if (ColumnsOf(n) <= columns) {
            out.push_back(n);
        } else if (common == 0) {
            // Alone, or nothing shared: the end of a port's name tells it apart (a serial or a port number).
            out.push_back("..." + LastColumns(n, columns - 3));
        } else {
            // What follows the shared beginning is where the names differ: kept, and cut at its end when too long.
            const std::string rest = n.substr(common);
            out.push_back(ColumnsOf(rest) + 3 <= columns ? "..." + rest
                                                         : "..." + FirstColumns(rest, columns - 6) + "...");
        }
    }
    return out;
}

void TStationView::ToTop(std::size_t columns)
{
    FOut << '\r';
    std::size_t rows = 0;
    for (const std::string& l : FShown)
        rows += columns < FShownColumns ? std::max<std::size_t>(1, (ColumnsOf(l) + columns - 1) / columns) : 1;
    if (rows > 1)
        FOut << "\x1b[" << rows - 1 << 'A';
}

void TStationView::Draw(const std::vector<std::string>& lines)
{
    const std::size_t columns = std::max<std::size_t>(FColumns(), 2);
    std::vector<std::string> fitted;
    fitted.reserve(lines.size());
    for (const std::string& l : lines)
        fitted.push_back(FitColumns(l, ViewColumns(columns)));
    if (fitted == FShown && columns == FShownColumns)
        return;
    // Each line overwrites the one below the cursor and erases what is left of it; what stood below the new block
    // (a longer block before) is erased at the end.
    ToTop(columns);
    for (std::size_t i = 0; i < fitted.size(); ++i)
        FOut << (i > 0 ? "\n" : "") << fitted[i] << "\x1b[K";
    FOut << "\x1b[J";
    FOut.flush();
    FShown = std::move(fitted);
    FShownColumns = columns;
}

void TStationView::Clear()
{
    if (FShown.empty())
        return;
    ToTop(std::max<std::size_t>(FColumns(), 2));
    FOut << "\x1b[J";
    FOut.flush();
    FShown.clear();
}
