// Port address space: devices claim ranges of I/O addresses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

// Anything behind I/O ports. Offsets are relative to the mapped base.
class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual uint8_t read(uint16_t offset) = 0;
    virtual void write(uint16_t offset, uint8_t value) = 0;
};

class PortBus {
  public:
    // Later mappings win where ranges overlap.
    void map(uint16_t base, uint16_t size, IoDevice* dev);
    void unmap(IoDevice* dev);
    void unmap_range(IoDevice* dev, uint16_t base);
    // An address with nothing behind it reads 0xFF, as an empty ISA bus.
    uint8_t read(uint16_t port) {
        const Range* r = find(port);
        return r ? r->dev->read(static_cast<uint16_t>(port - r->base)) : 0xFF;
    }
    void write(uint16_t port, uint8_t value) {
        if (const Range* r = find(port))
            r->dev->write(static_cast<uint16_t>(port - r->base), value);
    }
    bool claimed(uint16_t port) const { return find(port) != nullptr; }

  private:
    struct Range {
        uint16_t base;
        uint16_t size;
        IoDevice* dev;
    };
    // Which range answers each port: one entry per port, by 256-port page,
    // a page only where something is mapped. 0 is nothing, n is ranges_[n-1].
    using Page = std::array<uint32_t, 256>;

    const Range* find(uint16_t port) const {
        const Page* page = pages_[port >> 8].get();
        if (!page) return nullptr;
        const uint32_t n = (*page)[port & 0xFF];
        return n ? &ranges_[n - 1] : nullptr;
    }
    void claim(uint32_t index);
    void rebuild();

    std::vector<Range> ranges_;
    std::array<std::unique_ptr<Page>, 256> pages_;
};

} // namespace pc
