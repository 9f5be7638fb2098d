// One device row of the updater window: icon, identity line, status text and the check box that selects the device.
// Main thread only. The controls belong to the toolkit adapter; a row keeps non-owning pointers to them.
#pragma once

#include "app/window/controls.h"
#include "bootloader/workers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TInfoPanel {
    IRowPanel* P = nullptr;  // the row; caption = identity line, tag = state (TDeviceState's number)
    IRowPanel* P1 = nullptr; // never created
    std::int32_t N = 0;      // never set
    IImage* I = nullptr;     // the icon
    ILabel* L = nullptr;     // never created
    ICheckBox* C = nullptr;  // selection for programming

    // Builds the row in pP for state pC (NotRequired and Needed known; anything else is "not supported").
    TInfoPanel& New(IRowList* pP, const std::string& pN, const IImage* pI, TDeviceState pC,
                    std::function<void()> onChecked);
    // Puts the row above all others.
    void MoveU();
    // Puts the row below all others.
    void MoveD();
    // Shows state pC on the built row; for Failed, pWhy (when given) follows the failure text on the second line.
    void SetC(TDeviceState pC, const std::string& pWhy = {});
};

using AInfoPanels = std::vector<TInfoPanel>;
