// The station's view on a terminal: a block of lines (a head line, then one line per fixture) kept at the bottom of
// the screen and rewritten in place, with the records scrolling above it.
// Main thread only. Writes to the stream it is given; lines are cut to fit 80 columns.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The widest line the view writes: one column short of 80, so that a terminal that wraps at the last column never
// moves the cursor to a line of its own.
constexpr std::size_t kViewColumns = 79;

// How many columns text takes: its UTF-8 code points.
std::size_t ColumnsOf(const std::string& text);
// text cut to at most columns characters (UTF-8 code points), the cut marked with "...".
std::string FitColumns(const std::string& text, std::size_t columns);

class TStationView {
public:
    // out: the terminal, which takes cursor-up and erase sequences (see TerminalTakesSequences).
    explicit TStationView(std::ostream& out) : FOut(out) {}

    // Shows lines (each fitted to kViewColumns) in place of the block shown before; nothing is written when they
    // are the same.
    void Draw(const std::vector<std::string>& lines);
    // Removes the block, so that a record or the summary starts a line of its own where it stood.
    void Clear();

private:
    // Moves the cursor to the start of the block's first line.
    void ToTop();

    std::ostream& FOut;
    std::vector<std::string> FShown; // the block on the screen
};
