// nerid-bench's parts, each run by `nerid-bench --out DIR [--part NAME]`: each measures one thing and keeps its figures
// (bench_harness.h). fullHex: the full sample firmware; smallHex: the small one (4 KB of flash, 256 EEPROM bytes).
#pragma once

#include "bench/bench_harness.h"

namespace bench {

// The updater itself (bench_update_parts.cpp).
void WholeUpdate(const fs::path& fullHex);
void ParallelRuns(const fs::path& smallHex);
void LineRate(const fs::path& fullHex, const fs::path& smallHex);
void SilentSearch();
void Window(const fs::path& smallHex);
void WebPage(const fs::path& fullHex);
void Sizes(const fs::path& fullHex);
void WebLineRate(const fs::path& fullHex, const fs::path& smallHex);

// The production line (bench_line_parts.cpp).
void Station(const fs::path& smallHex);
void Soak(const fs::path& smallHex);
void Chaos();
void Database();
void DatabaseChaos();

} // namespace bench
