#include <cstdio>

int main() {
    std::fputs("tarnwick-invoke: not built yet\n", stderr);
    return 2;
}
