// Program entry; the window kit, the options and the upgrade loop join here.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "/?") == 0) {
        std::puts("fwupgrade: modem firmware upgrade");
        return 0;
    }
    std::puts("fwupgrade: not yet complete; try /?");
    return 0;
}
