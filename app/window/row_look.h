// How a device's row shows its state (app/window/row_looks.json, shared with the web page): the words of its second
// line, their colour, its box and whether the row stays live. Pure lookups; no toolkit.
#pragma once

#include "app/window/controls.h"
#include "bootloader/workers.h"

#include <cstdint>

enum class TRowColour : std::uint8_t { Normal, Gray, Green, Red };

struct TRowLook {
    TDeviceState State;
    std::int32_t Words; // UI text of the second line; 0: none
    TRowColour Colour;
    bool Checked;    // the box is checked
    bool TakesClick; // the box takes a click
    bool RowLive;    // the row as a whole stays live
    bool Reason;     // the second line goes on with ": " and the reason, when there is one
};

// The look of state; a state the table does not know looks as NotSupported does.
const TRowLook& RowLook(TDeviceState state);
// The colour a row's words take.
TColor RowColour(TRowColour colour);
