// Entry of tessel_dense_bench: the cases register themselves
// (dense_peers.cpp).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
