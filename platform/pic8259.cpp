#include "platform/pic8259.h"

namespace pc {

void Pic8259::set_level(int line, bool high) {
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (high) {
        if (!(level & bit)) irr |= bit; // rising edge latches a request
        level |= bit;
    } else {
        level &= static_cast<uint8_t>(~bit);
    }
}

void Pic8259::eoi_nonspecific() {
    for (int line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (isr & bit) {
            isr &= static_cast<uint8_t>(~bit);
            return;
        }
    }
}

uint8_t Pic8259::read(uint16_t offset) const {
    if (offset & 1) return imr;
    return read_isr ? isr : irr;
}

void Pic8259::write(uint16_t offset, uint8_t value) {
    if (offset & 1) {
        if (init_step == 2) {
            vector_base = value & 0xF8;
            init_step = 3;
        } else if (init_step == 3) {
            init_step = icw4_needed ? 4 : 0;
        } else if (init_step == 4) {
            init_step = 0;
        } else {
            imr = value;
        }
        return;
    }
    if (value & 0x10) { // ICW1 starts initialisation
        imr = 0;
        isr = 0;
        irr = 0;
        read_isr = false;
        icw4_needed = value & 0x01;
        init_step = 2;
        return;
    }
    if (value & 0x08) { // OCW3
        if (value & 0x02) read_isr = value & 0x01;
        return;
    }
    // OCW2
    const uint8_t op = value & 0xE0;
    if (op == 0x20) {
        eoi_nonspecific();
    } else if (op == 0x60) {
        isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

PicPair::PicPair() {
    reset();
}

void PicPair::reset() {
    master_ = Pic8259{};
    slave_ = Pic8259{};
    master_.vector_base = 0x08;
    slave_.vector_base = 0x70;
    // As a BIOS leaves it: timer, keyboard and cascade open, the rest masked.
    master_.imr = 0xB8;
    slave_.imr = 0xBD;
}

void PicPair::map(PortBus& bus) {
    bus.map(0x20, 2, &master_port_);
    bus.map(0xA0, 2, &slave_port_);
}

void PicPair::update_cascade() {
    master_.set_level(2, slave_.pending() >= 0);
}

void PicPair::set_line(int line, bool high) {
    if (line < 0 || line > 15 || line == 2) return;
    if (line < 8)
        master_.set_level(line, high);
    else
        slave_.set_level(line - 8, high);
    update_cascade();
}

int PicPair::acknowledge() {
    const int m = master_.pending();
    // The CPU acknowledges only while INTR is up; should nothing be left,
    // the master answers its IR7 with no in-service bit.
    if (m < 0) return master_.vector_base + 7;
    const uint8_t mbit = static_cast<uint8_t>(1u << m);
    master_.irr &= static_cast<uint8_t>(~mbit);
    if (m != 2) {
        // A request whose line fell before the acknowledge: default IR7,
        // nothing in service.
        if (!(master_.level & mbit)) return master_.vector_base + 7;
        master_.isr |= mbit;
        return master_.vector_base + m;
    }
    // The master answers for its slave input whatever the slave has left:
    // line 2 goes in service, and the slave gives the vector.
    master_.isr |= mbit;
    int vector = slave_.vector_base + 7; // no slave request left: the slave's default IR7
    const int s = slave_.pending();
    if (s >= 0) {
        const uint8_t sbit = static_cast<uint8_t>(1u << s);
        slave_.irr &= static_cast<uint8_t>(~sbit);
        if (slave_.level & sbit) {
            slave_.isr |= sbit;
            vector = slave_.vector_base + s;
        }
    }
    update_cascade();
    return vector;
}

uint8_t PicPair::Port::read(uint16_t offset) {
    return chip_->read(offset);
}

void PicPair::Port::write(uint16_t offset, uint8_t value) {
    chip_->write(offset, value);
    owner_->update_cascade();
}

} // namespace pc
