#include "app/line_trace.h"

#include "app/report.h"
#include "platform/line_tap.h"
#include "platform/machine.h"
#include "trace/trace_writer.h"

namespace {

struct TraceTap : pc::LineTap {
    trace::Writer writer;
    uint64_t origin_ns = 0;

    double seconds(uint64_t t_ns) const {
        return t_ns > origin_ns ? static_cast<double>(t_ns - origin_ns) / 1e9 : 0;
    }
    double now() const {
        const pc::Machine* m = pc::Machine::current_or_null();
        return seconds(m ? m->peek_ns() : origin_ns);
    }
    void byte(uint64_t t_ns, bool to_modem, uint8_t b) override {
        writer.bytes(seconds(t_ns), to_modem ? trace::Dir::out : trace::Dir::in, &b, 1);
    }
    void lines(uint64_t t_ns, const pc::ModemLines& l) override {
        writer.lines(seconds(t_ns), trace::Lines{l.dtr, l.rts, l.cts, l.dsr, l.dcd, l.ri});
    }
    void idle() override { writer.flush(); }
};

TraceTap* tap = nullptr;

void mark_step(const char* command) {
    if (tap) tap->writer.step(tap->now(), command);
}

void mark_note(const char* text) {
    if (tap) tap->writer.note(tap->now(), text);
}

const report_marks MARKS = {mark_step, mark_note};

} // namespace

int line_trace_start(const std::string& path, const std::string& port, std::string* error) {
    line_trace_stop();
    auto* t = new TraceTap;
    if (!t->writer.open(path, error)) {
        delete t;
        return -1;
    }
    const pc::Machine* m = pc::Machine::current_or_null();
    t->origin_ns = m ? m->peek_ns() : 0;
    t->writer.header("port", port);
    t->writer.header("speed", "115200");
    t->writer.header("format", "8N1");
    t->writer.header("tool", "fwupgrade");
    t->writer.header("start", trace::start_stamp());
    tap = t;
    pc::set_line_tap(tap);
    report_mark_to(&MARKS);
    return 0;
}

void line_trace_stop() {
    if (!tap) return;
    pc::set_line_tap(nullptr);
    report_mark_to(nullptr);
    tap->writer.close();
    delete tap;
    tap = nullptr;
}

bool line_trace_ok() {
    if (!tap) return true;
    tap->writer.flush();
    return tap->writer.ok();
}
