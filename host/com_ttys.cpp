#include "host/com_ttys.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <poll.h>

namespace host {

bool is_own_terminal(const std::string& path) {
    struct stat dev {};
    if (stat(path.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return false;
    if (dev.st_rdev == makedev(5, 0)) return true; // /dev/tty: the controlling terminal
    for (int fd : {0, 1, 2}) {
        struct stat own {};
        // Only a terminal counts: stdin on /dev/null is no terminal of ours.
        if (isatty(fd) == 1 && fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) &&
            own.st_rdev == dev.st_rdev)
            return true;
    }
    return false;
}

const uint16_t ComTtys::BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

namespace {
constexpr uint64_t RETRY_NS = 1000000000; // a failed open is tried again after 1 s
}

// One opened (or refused) tty, its bridge, and its place in the host
// machine's poll.
struct ComTtys::Open : HostSource {
    ComTtys* owner = nullptr;
    std::string path;
    TtyPort port;
    std::unique_ptr<TtyUart> uart;
    bool failed = false;
    uint64_t failed_at = 0;

    int poll_fd() const override { return uart && !port.gone() ? port.fd() : -1; }
    short poll_events() const override {
        return static_cast<short>(POLLIN | (uart && uart->wants_output() ? POLLOUT : 0));
    }
    short revents = 0;
    void poll_result(short r) override { revents = r; }
    void service(uint64_t now_ns) override {
        if (uart) uart->service(now_ns, revents);
        revents = 0;
        // Told at once, while the pass may still be sending into it.
        if (uart && port.gone()) owner->let_go(*this);
    }
    uint64_t next_due_ns() const override { return uart ? uart->next_due_ns() : UINT64_MAX; }
    void flush_output() override {
        if (uart && !port.gone()) uart->flush_output();
    }
    void shutdown() override { port.close(); }
};

ComTtys::ComTtys(HostMachine& m, std::string device, IrqOf irq_of, ErrorHook on_error,
                 ErrorHook on_notice)
    : m_(m), device_(std::move(device)), irq_of_(std::move(irq_of)), on_error_(std::move(on_error)),
      on_notice_(std::move(on_notice)) {
    for (int com = 1; com <= 4; ++com) {
        addresses_.push_back(std::make_unique<Address>(this, com));
        m_.bus().map(BASES[com - 1], 8, addresses_.back().get());
    }
}

ComTtys::~ComTtys() {
    for (auto& a : addresses_)
        m_.bus().unmap(a.get());
    for (auto& o : open_)
        m_.remove_source(o.get());
    close_all();
}

std::string ComTtys::path_of(int com) const {
    return device_.empty() ? "/dev/ttyS" + std::to_string(com - 1) : device_;
}

void ComTtys::close_all() {
    for (auto& o : open_)
        o->port.close();
}

TtyPort::Counts ComTtys::tty_counts() const {
    TtyPort::Counts sum;
    for (const auto& o : open_) {
        const TtyPort::Counts& c = o->port.counts();
        sum.reads += c.reads;
        sum.writes += c.writes;
        sum.ioctls += c.ioctls;
        sum.polls += c.polls;
    }
    return sum;
}

void ComTtys::report(const std::string& text) {
    last_error_ = text;
    if (on_error_) on_error_(text);
}

void ComTtys::let_go(Open& o) {
    // Unplugged or hung up: the tty is let go at once (its lock with it)
    // and tried again like one that could not be opened, so that a
    // replugged adapter serves the next pass.
    report(o.port.error());
    o.uart.reset();
    o.port.close();
    o.failed = true;
    o.failed_at = m_.now_ns();
}

TtyUart* ComTtys::uart_for(Address& a) {
    // Every register access comes here: an address keeps its tty's entry,
    // and an open bridge on the same line is taken at once.
    Open* o = a.open;
    if (o && o->uart && !o->port.gone()) {
        const int line = irq_of_ ? irq_of_() : o->uart->irq_line();
        if (line != o->uart->irq_line()) o->uart->set_irq_line(line);
        return o->uart.get();
    }
    const std::string path = path_of(a.com);
    for (auto& e : open_)
        if (e->path == path) o = e.get();
    if (!o) {
        open_.push_back(std::make_unique<Open>());
        o = open_.back().get();
        o->owner = this;
        o->path = path;
        m_.add_source(o);
    }
    a.open = o;
    if (!o->uart) {
        if (o->failed && m_.now_ns() - o->failed_at < RETRY_NS) return nullptr;
        if (o->port.open(path) != 0) {
            const bool first = !o->failed;
            o->failed = true;
            o->failed_at = m_.now_ns();
            if (first) report(o->port.error());
            return nullptr;
        }
        o->failed = false;
        if (!o->port.notice().empty() && on_notice_) on_notice_(o->port.notice());
        o->uart =
            std::make_unique<TtyUart>(o->port, m_.pic(), irq_of_ ? irq_of_() : 3, m_.loop_ns());
    }
    if (o->port.gone()) {
        let_go(*o);
        return nullptr;
    }
    if (irq_of_) {
        const int line = irq_of_();
        if (line != o->uart->irq_line()) o->uart->set_irq_line(line);
    }
    return o->uart.get();
}

uint8_t ComTtys::Address::read(uint16_t offset) {
    TtyUart* u = owner->uart_for(*this);
    return u ? u->read(offset) : 0xFF;
}

void ComTtys::Address::write(uint16_t offset, uint8_t value) {
    if (TtyUart* u = owner->uart_for(*this)) u->write(offset, value);
}

} // namespace host
