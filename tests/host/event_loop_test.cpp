#include "host/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// A pipe whose read end is the descriptor waited on.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void put(const std::string& s) const {
        EXPECT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};

// A source that records what the loop told it.
struct Recorder : host::HostSource {
    int fd = -1;
    uint64_t due = UINT64_MAX;
    std::vector<short> results;
    std::vector<uint64_t> served_at;
    int flushes = 0;
    int shutdowns = 0;
    int poll_fd() const override { return fd; }
    short poll_events() const override { return POLLIN; }
    void poll_result(short r) override { results.push_back(r); }
    void service(uint64_t now_ns) override { served_at.push_back(now_ns); }
    uint64_t next_due_ns() const override { return due; }
    void flush_output() override { ++flushes; }
    void shutdown() override { ++shutdowns; }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each source is told what poll() saw for its own descriptor, whatever
// its place among the keyboard and sources without one, and is served at
// the time it is given.
TEST(EventLoop, EachSourceIsToldWhatPollSawForItsOwnDescriptor) {
    Pipe keys, a, b;
    Recorder none, ra, rb; // none: no descriptor
    ra.fd = a.fds[0];
    rb.fd = b.fds[0];
    host::EventLoop loop;
    loop.add(&none);
    loop.add(&ra);
    loop.add(&rb);
    b.put("x");
    struct Case {
        int key_fd;
        bool key_pressed;
    };
    for (const Case c : {Case{-1, false}, Case{keys.fds[0], false}, Case{keys.fds[0], true}}) {
        if (c.key_pressed) keys.put("k");
        EXPECT_EQ(loop.wait(c.key_fd, 1000000000), c.key_pressed) << c.key_fd;
        loop.serve(42);
        EXPECT_EQ(none.results.back(), 0);
        EXPECT_EQ(ra.results.back(), 0) << "a saw b's readiness";
        EXPECT_EQ(rb.results.back(), POLLIN);
        EXPECT_EQ(rb.served_at.back(), 42u);
    }
}

// A wait ends when a descriptor is ready, else at its time; nothing to
// look at and no time to wait makes no system call.
TEST(EventLoop, AWaitEndsAtItsTimeOrWhenADescriptorIsReady) {
    Pipe a;
    Recorder ra;
    ra.fd = a.fds[0];
    host::EventLoop loop;
    EXPECT_FALSE(loop.wait(-1, 0));
    EXPECT_EQ(loop.ppolls(), 0u) << "a ppoll() with nothing to wait for";
    loop.add(&ra);
    auto t0 = std::chrono::steady_clock::now();
    loop.wait(-1, 20000000);
    EXPECT_GE(ms_since(t0), 19.9);
    loop.serve(1);
    EXPECT_EQ(ra.results.back(), 0);
    a.put("x");
    t0 = std::chrono::steady_clock::now();
    loop.wait(-1, 5000000000);
    EXPECT_LT(ms_since(t0), 2500) << "waited past a ready descriptor";
    loop.serve(2);
    EXPECT_EQ(ra.results.back(), POLLIN);
    EXPECT_EQ(loop.ppolls(), 2u);
}

TEST(EventLoop, DueTimesFlushesAndShutdownReachEverySource) {
    Recorder r1, r2;
    host::EventLoop loop;
    EXPECT_EQ(loop.next_due_ns(), UINT64_MAX);
    loop.add(&r1);
    loop.add(&r2);
    r1.due = 900;
    r2.due = 300;
    EXPECT_EQ(loop.next_due_ns(), 300u);
    loop.flush_output();
    loop.shutdown();
    loop.remove(&r2);
    EXPECT_EQ(loop.next_due_ns(), 900u);
    loop.serve(5);
    EXPECT_EQ(r1.flushes + r2.flushes, 2);
    EXPECT_EQ(r1.shutdowns + r2.shutdowns, 2);
    EXPECT_TRUE(r2.served_at.empty()) << "a removed source was served";
}

} // namespace
