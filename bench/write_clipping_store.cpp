// Writes the store file of plain text clippings that the launch and recording benches start
// from (bench/ClippingStore.h), for the scripts that measure the program from outside:
//
//   bench_write_clipping_store FILE COUNT
//
// bench/copy_cpu.py --clippings COUNT runs it to give each program it starts a long history.

#include "bench/ClippingStore.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 2;
    }
    try {
        bench::writeClippingStore(argv[1], std::stoi(argv[2]));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
        return 1;
    }
    return 0;
}
