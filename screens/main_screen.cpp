#include "screens/main_screen.h"

#include <cstring>

void build_screen() {}
void title_border() {}
void chang_title(int) {}
void display(int, const char*, const char*, int) {}
void check_string() {}
char* blank_cut(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return text;
}
int16_t Low_Message(const char*, int, int) {
    return 0;
}
int16_t display_message(const char*, int, const char*, const char*, int, const char*, const char*,
                        const char*) {
    return 0;
}
void double_rec(int, int, int) {}
void single_rec(int, int) {}
void beep(int) {}
int main_attr() {
    return 0x70;
}
int box_attr(int color) {
    return color == 1 ? 0x17 : 0x47;
}
void main_screen_reset_for_tests() {}
