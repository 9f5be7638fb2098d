// USB serial adapters and port holders on Windows. Windows does not say which program holds a port (the search says
// "another program"). Adapters whose driver is missing are not read yet here: that needs the device tree's problem
// codes, so a Windows search lists none.
#include "serial/usb_adapters.h"

std::vector<TUsbAdapter> ListUsbSerialAdapters() { return {}; }

std::vector<TProcessRef> ProcessesHolding(const std::string&) { return {}; }
