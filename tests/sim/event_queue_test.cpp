// The event queue: time order, ties in scheduling order, cancellation from
// anywhere (also from a running event), events in the past, reuse of the
// queue's storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/event_queue.h"
#include "sim/sim_machine.h"

namespace {

using sim::EventQueue;

struct Recorder {
    std::vector<std::string> ran;
    std::function<void()> note(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST(EventQueue, RunsByTimeThenBySchedulingOrder) {
    EventQueue q;
    Recorder r;
    q.at(30, r.note("c30"));
    q.at(10, r.note("a10"));
    q.at(20, r.note("b20-1"));
    q.at(20, r.note("b20-2"));
    q.at(10, r.note("a10-2"));
    q.at(20, r.note("b20-3"));
    EXPECT_EQ(q.next_time(), 10u);
    EXPECT_EQ(q.run_due(20), 5);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"a10", "a10-2", "b20-1", "b20-2", "b20-3"}));
    EXPECT_EQ(q.next_time(), 30u);
    EXPECT_EQ(q.run_due(29), 0);
    EXPECT_EQ(q.run_due(30), 1);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.next_time(), UINT64_MAX);
}

TEST(EventQueue, EventsScheduledWhileRunningKeepTheOrder) {
    EventQueue q;
    Recorder r;
    q.at(10, [&] {
        r.ran.push_back("first");
        q.at(10, r.note("same time, after the rest"));
        q.at(5, r.note("in the past, still this run"));
        q.at(11, r.note("later"));
    });
    q.at(10, r.note("second"));
    EXPECT_EQ(q.run_due(10), 4);
    // The event put in the past is due at once, and time comes before the
    // scheduling order.
    EXPECT_EQ(r.ran, (std::vector<std::string>{"first", "in the past, still this run", "second",
                                               "same time, after the rest"}));
    EXPECT_EQ(q.next_time(), 11u);
}

TEST(EventQueue, CancelledEventsNeverRunAndStaleIdsAreHarmless) {
    EventQueue q;
    Recorder r;
    const EventQueue::Id a = q.at(10, r.note("a"));
    const EventQueue::Id b = q.at(10, r.note("b"));
    const EventQueue::Id c = q.at(20, r.note("c"));
    q.cancel(a);
    EXPECT_EQ(q.next_time(), 10u);
    q.cancel(b);
    EXPECT_EQ(q.next_time(), 20u); // a cancelled head no longer counts
    q.cancel(a);                   // twice: nothing
    q.cancel(0);                   // never handed out
    q.cancel(0xFFFFFFFFFFFFull);
    // The slots of a and b are reused; their old ids must not reach the new
    // events.
    const EventQueue::Id d = q.at(15, r.note("d"));
    const EventQueue::Id e = q.at(15, r.note("e"));
    EXPECT_NE(d, a);
    EXPECT_NE(e, b);
    q.cancel(a);
    q.cancel(b);
    EXPECT_EQ(q.run_due(100), 3);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"d", "e", "c"}));
    q.cancel(c); // already ran: nothing
    q.cancel(d);
    EXPECT_TRUE(q.empty());
    q.at(1, r.note("f"));
    EXPECT_EQ(q.run_due(1), 1);
}

TEST(EventQueue, ARunningEventCancelsOthersAndItself) {
    EventQueue q;
    Recorder r;
    EventQueue::Id self = 0, victim = 0, later = 0;
    self = q.at(10, [&] {
        r.ran.push_back("self");
        q.cancel(self); // already taken off the queue: nothing
        q.cancel(victim);
        q.cancel(later);
        q.at(10, r.note("added"));
    });
    victim = q.at(10, r.note("victim"));
    later = q.at(50, r.note("later"));
    q.at(10, r.note("kept"));
    EXPECT_EQ(q.run_due(100), 3);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"self", "kept", "added"}));
    EXPECT_TRUE(q.empty());
}

TEST(EventQueue, CancelDropsTheCallbackAtOnce) {
    EventQueue q;
    auto held = std::make_shared<int>(1);
    const EventQueue::Id id = q.at(10, [held] {});
    EXPECT_EQ(held.use_count(), 2);
    q.cancel(id);
    EXPECT_EQ(held.use_count(), 1);
    const EventQueue::Id ran = q.at(10, [held] {});
    q.run_due(10);
    EXPECT_EQ(held.use_count(), 1); // nor does a run event keep it
    q.cancel(ran);
    q.at(10, [held] {});
    q.clear();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(q.empty());
}

// Many timeouts armed and cancelled before they come, as a receiver does
// for every byte, leave nothing behind that runs or blocks the head.
TEST(EventQueue, ManyCancelledTimeoutsLeaveTheQueueExact) {
    EventQueue q;
    int fired = 0;
    EventQueue::Id timeout = 0;
    for (uint64_t t = 0; t < 10000; ++t) {
        q.cancel(timeout);
        timeout = q.at(t + 1000000, [&] { ++fired; });
        q.at(t, [] {});
        EXPECT_EQ(q.run_due(t), 1);
        EXPECT_EQ(q.next_time(), t + 1000000);
    }
    EXPECT_EQ(q.run_due(UINT64_MAX), 1);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(q.empty());
}

// Against a plain model (an ordered map of (time, scheduling number)):
// random scheduling, cancelling and running, also from running events and
// into the past. Each event checks, as it runs, that it is the model's head.
TEST(EventQueue, MatchesAnOrderedMapUnderRandomUse) {
    std::mt19937_64 rng(12345);
    EventQueue q;
    std::map<std::pair<uint64_t, int>, EventQueue::Id> model; // (time, n) -> id
    std::map<EventQueue::Id, std::pair<uint64_t, int>> key_of;
    std::vector<EventQueue::Id> ids; // every id handed out, run or not
    int next_n = 0;
    int ran = 0;
    int out_of_order = 0;
    uint64_t now = 0;

    std::function<void(int)> body;
    auto schedule = [&](uint64_t t) {
        const int n = next_n++;
        const EventQueue::Id id = q.at(t, [&body, n] { body(n); });
        model[{t, n}] = id;
        key_of[id] = {t, n};
        ids.push_back(id);
    };
    auto cancel_random = [&] {
        if (ids.empty()) return;
        const EventQueue::Id id = ids[rng() % ids.size()];
        q.cancel(id);
        if (auto it = key_of.find(id); it != key_of.end()) {
            model.erase(it->second);
            key_of.erase(it);
        }
    };
    body = [&](int n) {
        ++ran;
        if (model.empty() || model.begin()->first.second != n || model.begin()->first.first > now) {
            ++out_of_order;
        } else {
            key_of.erase(model.begin()->second);
            model.erase(model.begin());
        }
        if (rng() % 4 == 0) schedule(now + rng() % 50 - std::min<uint64_t>(now, 20));
        if (rng() % 4 == 0) cancel_random();
    };

    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 3) {
        case 0:
            schedule(now + rng() % 200);
            break;
        case 1:
            cancel_random();
            break;
        default: {
            now += rng() % 60;
            const int before = ran;
            const int n = q.run_due(now);
            EXPECT_EQ(n, ran - before);
            ASSERT_EQ(out_of_order, 0) << "step " << step;
            ASSERT_GT(q.next_time(), now); // everything due has run
            break;
        }
        }
        ASSERT_EQ(q.empty(), model.empty());
        ASSERT_EQ(q.next_time(), model.empty() ? UINT64_MAX : model.begin()->first.first);
    }
    EXPECT_GT(ran, 5000); // the run covered the ground it is meant to
}

TEST(EventQueue, MachineRunsEventsAtTheirTimesWithCancelFromAnEvent) {
    sim::SimMachine m;
    std::vector<std::pair<std::string, uint64_t>> ran;
    EventQueue::Id doomed = 0;
    m.at(2000, [&] {
        ran.emplace_back("a", m.now_ns());
        m.cancel(doomed);
        m.after(0, [&] { ran.emplace_back("now", m.now_ns()); });
    });
    doomed = m.at(3000, [&] { ran.emplace_back("doomed", m.now_ns()); });
    m.at(5000, [&] { ran.emplace_back("b", m.now_ns()); });
    m.run_for(10000);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, uint64_t>>{
                       {"a", 2000}, {"now", 2000}, {"b", 5000}}));
    EXPECT_EQ(m.now_ns(), 10000u);
}

} // namespace

namespace {

// An event's callable as the queue holds it: in place (a capture of a
// pointer or two) or on the heap (larger, or owning something). Either way
// moving it keeps what it runs, and what it owns is released once.
TEST(EventFn, RunsWhatItWasMadeFromAfterMovesAndReleasesItOnce) {
    struct Case {
        const char* what;
        std::function<sim::EventFn(int* runs, const std::shared_ptr<int>& held)> make;
        bool owns;
    };
    struct Big {
        int* runs;
        void* pad[4];
        void operator()() const { ++*runs; }
    };
    const Case cases[] = {
        {"a pointer",
         [](int* runs, const std::shared_ptr<int>&) { return sim::EventFn([runs] { ++*runs; }); },
         false},
        {"two words",
         [](int* runs, const std::shared_ptr<int>&) {
             const int step = 1;
             return sim::EventFn([runs, step] { *runs += step; });
         },
         false},
        {"larger than its room",
         [](int* runs, const std::shared_ptr<int>&) {
             return sim::EventFn(Big{runs, {}});
         },
         false},
        {"owning",
         [](int* runs, const std::shared_ptr<int>& held) {
             return sim::EventFn([runs, held] { ++*runs; });
         },
         true},
        {"a std::function",
         [](int* runs, const std::shared_ptr<int>& held) {
             std::function<void()> f = [runs, held] { ++*runs; };
             return sim::EventFn(f);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int runs = 0;
        auto held = std::make_shared<int>(0);
        {
            sim::EventFn a = c.make(&runs, held);
            EXPECT_EQ(held.use_count(), c.owns ? 2 : 1);
            sim::EventFn b(std::move(a));
            EXPECT_FALSE(a);
            sim::EventFn d;
            d = std::move(b);
            ASSERT_TRUE(d);
            d();
            d();
            EXPECT_EQ(runs, 2);
            d = sim::EventFn([&runs] { runs += 10; }); // the owned callable goes
            EXPECT_EQ(held.use_count(), 1);
            d();
            EXPECT_EQ(runs, 12);
        }
        EXPECT_EQ(held.use_count(), 1);
    }
}

} // namespace
