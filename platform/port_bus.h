// Port address space: devices claim ranges of I/O addresses.
#pragma once

#include <cstdint>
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
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);
    bool claimed(uint16_t port) const;

  private:
    struct Range {
        uint16_t base;
        uint16_t size;
        IoDevice* dev;
    };
    const Range* find(uint16_t port) const;
    std::vector<Range> ranges_;
};

} // namespace pc
