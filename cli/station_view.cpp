// The station's block of fixture lines, rewritten in place with the cursor-up and erase sequences every terminal of
// today takes (a console of Windows once asked for them).
#include "cli/station_view.h"

std::size_t ColumnsOf(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string FitColumns(const std::string& text, std::size_t columns)
{
    // Where each code point starts: a byte that is not a continuation byte (10xxxxxx).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    if (starts.size() <= columns)
        return text;
    const std::size_t keep = columns > 3 ? columns - 3 : 0;
    return text.substr(0, starts[keep]) + std::string("...").substr(0, columns - keep);
}

void TStationView::ToTop()
{
    FOut << '\r';
    if (FShown.size() > 1)
        FOut << "\x1b[" << FShown.size() - 1 << 'A';
}

void TStationView::Draw(const std::vector<std::string>& lines)
{
    std::vector<std::string> fitted;
    fitted.reserve(lines.size());
    for (const std::string& l : lines)
        fitted.push_back(FitColumns(l, kViewColumns));
    if (fitted == FShown)
        return;
    // Each line overwrites the one below the cursor and erases what is left of it; what stood below the new block
    // (a longer block before) is erased at the end.
    ToTop();
    for (std::size_t i = 0; i < fitted.size(); ++i)
        FOut << (i > 0 ? "\n" : "") << fitted[i] << "\x1b[K";
    FOut << "\x1b[J";
    FOut.flush();
    FShown = std::move(fitted);
}

void TStationView::Clear()
{
    if (FShown.empty())
        return;
    ToTop();
    FOut << "\x1b[J";
    FOut.flush();
    FShown.clear();
}
