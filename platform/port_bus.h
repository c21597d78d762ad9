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
    // Called by the machines and the devices as they are fitted or moved:
    // dev answers base..base+size-1; later mappings win where ranges
    // overlap.
    void map(uint16_t base, uint16_t size, IoDevice* dev);
    // Called as a device leaves the bus (a UART awaiting its address): all
    // of dev's ranges, or the one at base, freed.
    void unmap(IoDevice* dev);
    void unmap_range(IoDevice* dev, uint16_t base);
    // Called by inportb and outportb: the device's byte, or 0xFF where
    // nothing is behind the address, as on an empty ISA bus; a write
    // there is lost.
    uint8_t read(uint16_t port) {
        const Range* r = find(port);
        return r ? r->dev->read(static_cast<uint16_t>(port - r->base)) : 0xFF;
    }
    void write(uint16_t port, uint8_t value) {
        if (const Range* r = find(port))
            r->dev->write(static_cast<uint16_t>(port - r->base), value);
    }
    // Called by the tests: whether a device answers port.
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
