#include "platform/port_bus.h"

#include <algorithm>

namespace pc {

void PortBus::map(uint16_t base, uint16_t size, IoDevice* dev) {
    ranges_.push_back({base, size, dev});
}

void PortBus::unmap(IoDevice* dev) {
    std::erase_if(ranges_, [dev](const Range& r) { return r.dev == dev; });
}

void PortBus::unmap_range(IoDevice* dev, uint16_t base) {
    std::erase_if(ranges_, [dev, base](const Range& r) { return r.dev == dev && r.base == base; });
}

const PortBus::Range* PortBus::find(uint16_t port) const {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
        if (port >= it->base && port - it->base < it->size) return &*it;
    return nullptr;
}

bool PortBus::claimed(uint16_t port) const {
    return find(port) != nullptr;
}

uint8_t PortBus::read(uint16_t port) {
    const Range* r = find(port);
    return r ? r->dev->read(static_cast<uint16_t>(port - r->base)) : 0xFF;
}

void PortBus::write(uint16_t port, uint8_t value) {
    if (const Range* r = find(port)) r->dev->write(static_cast<uint16_t>(port - r->base), value);
}

} // namespace pc
