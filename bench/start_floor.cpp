// Does nothing and ends: what starting and ending a program costs on this
// machine, with no loader (it is linked statically). sim_speed_bench runs it.
int main() {
    return 0;
}
