// Device memory maps from package lines.
#include "cli/memory_map.h"

TMemory LinesMemory(const AZorelBootLoaderDataLines& lines)
{
    TMemory m;
    for (const TZorelBootLoaderDataLine& l : lines)
        for (std::size_t k = 0; k < l.D.size(); ++k)
            m[l.A + static_cast<std::uint32_t>(k)] = l.D[k];
    return m;
}
