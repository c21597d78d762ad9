// The host's one wait: a block in ppoll() on the keyboard and the
// descriptors of the host's devices (the tty bridges), until one is ready,
// a signal comes or the time given has passed; then every device is served
// with what poll() saw for it. The host machine decides how long a wait
// lasts (the end the program announced, the earliest due time of a
// device, the next timer tick) and keeps account of the time it took.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

namespace host {

// A device of the host with a file descriptor (a tty bridge, ...): polled
// together with the keyboard, served at every wake of the loop.
class HostSource {
  public:
    virtual ~HostSource() = default;
    // Descriptor to wait on and the poll events wanted now; fd -1 for none.
    virtual int poll_fd() const = 0;
    virtual short poll_events() const = 0;
    // Moves data; called at every wake of the loop, now_ns the machine's
    // time of that wake.
    virtual void service(uint64_t now_ns) = 0;
    // What poll() reported for the descriptor just before service (0 when
    // it was not polled or nothing is ready).
    virtual void poll_result(short revents) { (void)revents; }
    // When service must run again whatever the descriptor says (a paced
    // transmitter's next byte); UINT64_MAX for never. A wait ends by then.
    virtual uint64_t next_due_ns() const { return UINT64_MAX; }
    // Hands on output already waiting for the descriptor, before a wait:
    // the descriptor's readiness is not waited for.
    virtual void flush_output() {}
    // Puts the device back as it was found (program end).
    virtual void shutdown() {}
};

class EventLoop {
  public:
    void add(HostSource* s);
    void remove(HostSource* s);
    // The earliest due time of any source; UINT64_MAX for none.
    uint64_t next_due_ns() const;
    // Hands on what the sources have waiting for their descriptors.
    void flush_output();
    // Blocks up to wall_ns (0: only looks) on key_fd (-1 for none) and the
    // sources' descriptors. Returns whether the keyboard has input.
    bool wait(int key_fd, uint64_t wall_ns);
    // Serves every source at now_ns with what the last wait saw for it.
    void serve(uint64_t now_ns);
    void shutdown();
    // ppoll() calls made so far.
    uint64_t ppolls() const { return ppolls_; }

  private:
    std::vector<HostSource*> sources_;
    std::vector<pollfd> fds_;   // the keyboard's first when there is one, then each source's
    uint32_t first_source_ = 0; // fds_ index of the first source's
    bool polled_ = false;       // the last wait's fds_ hold what ppoll() reported
    uint64_t ppolls_ = 0;
};

} // namespace host
