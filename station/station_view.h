// The station's view on a terminal: a block of lines (a head line, then one line per fixture) kept at the bottom of
// the screen and rewritten in place, with the records scrolling above it.
// Main thread only. Writes to the stream it is given; lines are cut to fit the terminal's width as it is at each draw.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// The widest line the view writes on a terminal of `columns` columns: one short of it, so that a terminal that wraps at
// the last column never moves the cursor to a line of its own.
constexpr std::size_t ViewColumns(std::size_t columns) { return columns > 1 ? columns - 1 : 1; }

// How many columns text takes: its UTF-8 code points.
std::size_t ColumnsOf(const std::string& text);
// text cut to at most columns characters (UTF-8 code points), the cut marked with "...".
std::string FitColumns(const std::string& text, std::size_t columns);
// names each made to fit columns characters by the part that tells it from the others: the beginning it shares with
// the name most like it left out ("...1234-if00-port0"), and what is still too long cut at its end; a name like no
// other keeps its end ("...ttyUSB12").
std::vector<std::string> DistinctNames(const std::vector<std::string>& names, std::size_t columns);

class TStationView {
public:
    // out: the terminal, which takes cursor-up and erase sequences (see TerminalTakesSequences); columns: how wide it
    // is now (TerminalColumns).
    TStationView(std::ostream& out, std::function<std::size_t()> columns) : FOut(out), FColumns(std::move(columns)) {}

    // The terminal's width now.
    std::size_t Columns() const { return FColumns(); }
    // Shows lines (each fitted to the terminal's width) in place of the block shown before; nothing is written when
    // they are the same at the same width.
    void Draw(const std::vector<std::string>& lines);
    // Removes the block, so that a record or the summary starts a line of its own where it stood.
    void Clear();

private:
    // Moves the cursor to the start of the block's first line. The block was drawn at another width when the
    // terminal was resized since: a terminal that narrowed has wrapped each of its lines onto as many rows as it now
    // takes, and those rows are climbed too, so that no part of the old block is left behind.
    void ToTop(std::size_t columns);

    std::ostream& FOut;
    std::function<std::size_t()> FColumns;
    std::vector<std::string> FShown; // the block on the screen
    std::size_t FShownColumns = 0;   // the width it was drawn at
};

// Platform parts (station/posix, station/win32 station_*): whether stdout is a terminal that takes cursor-up and erase
// sequences (on Windows: a console, asked to take them), and how many columns it has (80 when it does not say).
bool TerminalTakesSequences();
std::size_t TerminalColumns();
