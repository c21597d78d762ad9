// Character classes of the bare machine's C library: the "C" locale,
// ASCII only. (The system headers would make these macros over tables
// this library does not have, so they are not included here.)
int isdigit(int c);
int isupper(int c);
int islower(int c);
int isalpha(int c);
int isalnum(int c);
int isxdigit(int c);
int isspace(int c);
int isprint(int c);
int tolower(int c);
int toupper(int c);

int isdigit(int c) {
    return c >= '0' && c <= '9';
}
int isupper(int c) {
    return c >= 'A' && c <= 'Z';
}
int islower(int c) {
    return c >= 'a' && c <= 'z';
}
int isalpha(int c) {
    return isupper(c) || islower(c);
}
int isalnum(int c) {
    return isalpha(c) || isdigit(c);
}
int isxdigit(int c) {
    return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int isspace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
int isprint(int c) {
    return c >= 0x20 && c < 0x7F;
}
int tolower(int c) {
    return isupper(c) ? c + ('a' - 'A') : c;
}
int toupper(int c) {
    return islower(c) ? c - ('a' - 'A') : c;
}
