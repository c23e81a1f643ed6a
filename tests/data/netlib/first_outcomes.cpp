// Writes first_outcomes.txt: how the sparse INT_PT ended on each netlib
// problem when its Newton systems were factored in their own order (the
// library at commit 68af496), one line per problem: name, status, steps,
// objective (%.17g). Built against that library and run from this folder:
//   c++ -std=c++17 -O2 -I<include> -I../.. first_outcomes.cpp -L<lib> -lTessel
//   ./a.out > first_outcomes.txt
// The netlib test compares today's runs with the file.
#include <cstdio>

#include "mps.h"
#include "netlib_problems.h"

int main() {
    for (const tessel_test::NetlibProblem& p : tessel_test::kNetlibProblems) {
        const tessel_test::NetlibRun run = tessel_test::run_netlib(p, "./");
        std::printf("%s %d %d %.17g\n", p.name, run.status, run.iterations, run.objective);
    }
}
