#include "platform/line_tap.h"

namespace pc {

namespace {
LineTap* current = nullptr;
} // namespace

LineTap* line_tap() {
    return current;
}

void set_line_tap(LineTap* tap) {
    current = tap;
}

} // namespace pc
