// Approximate minimum degree ordering (Amestoy, Davis and Duff, "An
// approximate minimum degree ordering algorithm", SIAM J. Matrix Anal.
// Appl. 17 (1996) 886-905), and the solve in a planned order.
//
// The elimination is simulated on the quotient graph: a node eliminated
// becomes an element, whose variable list L_p = (A_p u the lists of the
// elements next to p) \ {p} is exactly the pattern its column of L would
// have, and the elements next to p are absorbed into it. A variable i keeps
// the variables A_i and the elements E_i it is next to; the variables of
// L_p leave A_i once p covers them. The exact degree |A_i u U L_e| would
// cost a union per step, so the published bound is kept instead:
//   d_i = min( remaining - 1,  d_i + |L_p \ i|,
//              |A_i \ i| + |L_p \ i| + sum over e in E_i \ p of |L_e \ L_p| ),
// with |L_e \ L_p| for all elements at once by counting L_p's members in
// each L_e. An element found inside L_p (|L_e \ L_p| = 0) is absorbed at
// once (aggressive absorption). The next node is the variable of least
// bound among those of the earliest stage not yet done (a constrained
// minimum degree: the caller decides which nodes must go first), on a tie
// the one whose bound was set last, kept in degree lists as the published
// method keeps them; the order is the same on every platform. Supervariables and mass
// elimination are left out: they speed the method up on large graphs but do not change what it aims
// at, and the systems here have some thousands of nodes.
#include "sparse/ordering.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ostrin {
namespace Algorithm {
namespace detail {

std::vector<unsigned int> amd_order(const std::vector<std::vector<unsigned int>>& adj,
                                    const std::vector<unsigned char>& stage) {
    const unsigned int N = static_cast<unsigned int>(adj.size());
    if (stage.size() != N) contract_exit();
    enum : unsigned char { kVariable, kElement, kAbsorbed };
    // 0-based from here on.
    std::vector<std::vector<unsigned int>> A(N), E(N), Le(N);
    for (unsigned int i = 0; i < N; ++i) {
        for (unsigned int v : adj[i])
            if (v != i + 1) A[i].push_back(v - 1);
        std::sort(A[i].begin(), A[i].end());
        A[i].erase(std::unique(A[i].begin(), A[i].end()), A[i].end());
    }
    std::vector<unsigned char> status(N, kVariable);
    std::vector<unsigned int> degree(N), mark(N, 0), touched(N, 0);
    std::vector<std::size_t> outside(N, 0);  // |L_e \ L_p| of the current step
    // Degree lists, one set per stage: head[stage * (N + 1) + d] starts
    // the doubly linked list of the variables of that stage with bound d,
    // the newest first.
    constexpr unsigned int kNone = ~0u;
    unsigned int stages = 0;
    for (unsigned char st : stage) stages = std::max(stages, unsigned(st) + 1);
    std::vector<unsigned int> head(std::size_t(stages) * (N + 1), kNone), next(N, kNone),
        prev(N, kNone);
    std::vector<unsigned int> lowest(stages, N);  // no list of the stage below it is used
    std::vector<unsigned int> left(stages, 0);    // variables of each stage not yet chosen
    auto insert = [&](unsigned int i) {
        const std::size_t h = std::size_t(stage[i]) * (N + 1) + degree[i];
        prev[i] = kNone;
        next[i] = head[h];
        if (next[i] != kNone) prev[next[i]] = i;
        head[h] = i;
        lowest[stage[i]] = std::min(lowest[stage[i]], degree[i]);
    };
    auto remove = [&](unsigned int i) {
        const std::size_t h = std::size_t(stage[i]) * (N + 1) + degree[i];
        if (prev[i] != kNone)
            next[prev[i]] = next[i];
        else
            head[h] = next[i];
        if (next[i] != kNone) prev[next[i]] = prev[i];
    };
    for (unsigned int i = 0; i < N; ++i) {
        degree[i] = static_cast<unsigned int>(A[i].size());
        insert(i);
        ++left[stage[i]];
    }
    unsigned int current = 0;  // the stage being eliminated

    std::vector<unsigned int> perm;
    perm.reserve(N);
    std::vector<unsigned int> Lp;
    unsigned int stamp = 0;
    for (unsigned int k = 0; k < N; ++k) {
        while (left[current] == 0) ++current;
        unsigned int& d0 = lowest[current];
        while (head[std::size_t(current) * (N + 1) + d0] == kNone) ++d0;
        const unsigned int p = head[std::size_t(current) * (N + 1) + d0];
        remove(p);
        --left[current];
        perm.push_back(p + 1);

        // L_p, its members marked with this step's stamp (p too).
        ++stamp;
        mark[p] = stamp;
        Lp.clear();
        for (unsigned int v : A[p])
            if (status[v] == kVariable && mark[v] != stamp) {
                mark[v] = stamp;
                Lp.push_back(v);
            }
        for (unsigned int e : E[p]) {
            if (status[e] != kElement) continue;
            for (unsigned int v : Le[e])
                if (status[v] == kVariable && mark[v] != stamp) {
                    mark[v] = stamp;
                    Lp.push_back(v);
                }
            status[e] = kAbsorbed;
            std::vector<unsigned int>().swap(Le[e]);
        }
        status[p] = kElement;
        Le[p] = Lp;
        std::vector<unsigned int>().swap(A[p]);
        std::vector<unsigned int>().swap(E[p]);

        // |L_e \ L_p| for every live element next to a member of L_p.
        for (unsigned int i : Lp)
            for (unsigned int e : E[i]) {
                if (status[e] != kElement) continue;
                if (touched[e] != stamp) {
                    touched[e] = stamp;
                    outside[e] = Le[e].size();
                }
                --outside[e];
            }
        // Inside L_p: absorbed into p.
        for (unsigned int i : Lp)
            for (unsigned int e : E[i])
                if (status[e] == kElement && touched[e] == stamp && outside[e] == 0) {
                    status[e] = kAbsorbed;
                    std::vector<unsigned int>().swap(Le[e]);
                }

        const std::size_t others = Lp.size() - 1;  // |L_p \ i| for i in L_p
        const std::size_t remaining = N - k - 1;   // variables left
        for (unsigned int i : Lp) {
            std::vector<unsigned int>& Ei = E[i];
            std::size_t external = 0, kept = 0;
            for (unsigned int e : Ei)
                if (status[e] == kElement) {
                    Ei[kept++] = e;
                    external += outside[e];
                }
            Ei.resize(kept);
            Ei.push_back(p);
            std::vector<unsigned int>& Ai = A[i];
            kept = 0;
            for (unsigned int v : Ai)
                if (status[v] == kVariable && mark[v] != stamp) Ai[kept++] = v;
            Ai.resize(kept);
            std::size_t d = Ai.size() + others + external;
            d = std::min(d, std::size_t(degree[i]) + others);
            d = std::min(d, remaining - 1);
            if (d != degree[i]) {
                remove(i);
                degree[i] = static_cast<unsigned int>(d);
                insert(i);
            }
        }
    }
    return perm;
}

void permuted_solve(const FactorOrder& order, Math::CSparse& L, Math::CVec& D, double* s,
                    double* scratch) {
    const unsigned int N = D.N();
    for (unsigned int k = 0; k < N; ++k) scratch[k] = s[order.perm[k] - 1];
    Math::CVec t(scratch, N);
    t.Lsolve(L);
    t.Dsolve(D);
    t.TLsolve(L);
    for (unsigned int k = 0; k < N; ++k) s[order.perm[k] - 1] = scratch[k];
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
