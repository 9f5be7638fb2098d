// Device memory as address -> byte maps, to compare what a package's lines put where with what a simulator dump
// (`nerid sim --dump`, sim/sim_dump.h) says a device holds. Used by `nerid verify`, the benchmark and the tests.
#pragma once

#include "package/bootimage.h"
#include "sim/sim_dump.h"

// What the lines write: line address (flash byte address or EEPROM offset) plus position -> byte.
TMemory LinesMemory(const AZorelBootLoaderDataLines& lines);
