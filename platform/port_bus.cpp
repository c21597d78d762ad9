#include "platform/port_bus.h"

#include <algorithm>

namespace pc {

void PortBus::map(uint16_t base, uint16_t size, IoDevice* dev) {
    ranges_.push_back({base, size, dev});
    claim(static_cast<uint32_t>(ranges_.size() - 1)); // the newest range wins
}

void PortBus::unmap(IoDevice* dev) {
    std::erase_if(ranges_, [dev](const Range& r) { return r.dev == dev; });
    rebuild();
}

void PortBus::unmap_range(IoDevice* dev, uint16_t base) {
    std::erase_if(ranges_, [dev, base](const Range& r) { return r.dev == dev && r.base == base; });
    rebuild();
}

void PortBus::claim(uint32_t index) {
    const Range& r = ranges_[index];
    const uint32_t end = std::min<uint32_t>(uint32_t{r.base} + r.size, 0x10000);
    for (uint32_t port = r.base; port < end; ++port) {
        std::unique_ptr<Page>& page = pages_[port >> 8];
        if (!page) page = std::make_unique<Page>(Page{});
        (*page)[port & 0xFF] = index + 1;
    }
}

void PortBus::rebuild() {
    for (auto& page : pages_)
        if (page) page->fill(0);
    for (uint32_t i = 0; i < ranges_.size(); ++i)
        claim(i);
}

} // namespace pc
