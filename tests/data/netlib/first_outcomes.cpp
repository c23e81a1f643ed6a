// Writes first_outcomes.txt: how the sparse INT_PT ends on each netlib
// problem when every Newton system is factored in its own order, one line
// per problem: name, status, steps, objective (%.17g). The file was made
// with the library of the commit that last changed it, built with plan_factor
// (src/sparse/ordering.h) returning right after its first count, so that
// no order but K's own is ever planned; run from this folder:
//   c++ -std=c++17 -O2 -I<include> -I../.. first_outcomes.cpp -L<lib> -lTessel
//   ./a.out > first_outcomes.txt
// The netlib test compares the runs in the planned order with the file.
#include <cstdio>

#include "mps.h"
#include "netlib_problems.h"

int main() {
    for (const tessel_test::NetlibProblem& p : tessel_test::kNetlibProblems) {
        const tessel_test::NetlibRun run = tessel_test::run_netlib(p, "./");
        std::printf("%s %d %d %.17g\n", p.name, run.status, run.iterations, run.objective);
    }
}
