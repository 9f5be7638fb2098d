// The rows' looks, from the table the window and the web page share.
#include "app/window/row_look.h"

namespace {

#include "app/window/row_looks.inc"

} // namespace

const TRowLook& RowLook(TDeviceState state)
{
    const TRowLook* notSupported = nullptr;
    for (const TRowLook& l : kRowLooks) {
        if (l.State == state)
            return l;
        if (l.State == TDeviceState::NotSupported)
            notSupported = &l;
    }
    return *notSupported; // the table has every state of the window's rows, NotSupported among them
}

TColor RowColour(TRowColour colour)
{
    switch (colour) {
    case TRowColour::Normal:
        return TColor::System(TSysColor::WindowText);
    case TRowColour::Gray:
        return TColor::System(TSysColor::GrayText);
    case TRowColour::Green:
        return TColor::Rgb(0, 128, 0);
    case TRowColour::Red:
        return TColor::Rgb(255, 0, 0);
    }
    return TColor::System(TSysColor::WindowText);
}
