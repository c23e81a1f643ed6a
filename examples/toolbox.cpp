// The toolbox: min-max scaling and its inverse, covariance, correlation,
// random rows and the eigen decomposition, on one small matrix.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "The toolbox" (the blocks joined by an
// empty line; tests/docs_test.cpp keeps the two equal). The checks between
// the blocks hold the text's comments to what the library does.
#include <cmath>

#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    // clang-format off
    using namespace Ostrin::Algorithm::Math;
    double d[] = {0, 1,  5, 3,  10, 2};
    CMatrix X("X", d, 3, 2), Y, R, K, S;
    minmax_normalization(X, Y);       // each column onto [-1, 1]: column 0 -> -1, 0, 1
    denormalization(X, Y, R);         // back to X's values (same reference matrix)
    cov(X, K);                        // 2 x 2, pairwise NaN deletion, named "X_cov"
    double r;
    abs_corrcoef(X, X, r);            // r = 1
    select_random_rows(X, S, 0.5, 1); // 1 row, the same for a seed on every platform
    CMatrix V, Dr, Di;
    eig(K, V, Dr, Di, nullptr);       // symmetric: Dr ascending, V orthonormal
    // clang-format on
    expect(Y(1, 1) == -1 && Y(2, 1) == 0 && Y(3, 1) == 1, "column 0 -> -1, 0, 1");
    bool back = true;
    for (unsigned int i = 1; i <= 3; ++i)
        for (unsigned int j = 1; j <= 2; ++j) back = back && std::fabs(R(i, j) - X(i, j)) < 1e-12;
    expect(back, "denormalization gives X's values back");
    expect(K.M() == 2 && K.N() == 2 && K.GetName() == "X_cov", "cov is 2 x 2, named X_cov");
    expect(r == 1, "abs_corrcoef(X, X) = 1");
    expect(S.M() == 1 && S.N() == 2, "half of 3 rows is 1 row");
    double dot = V(1, 1) * V(1, 2) + V(2, 1) * V(2, 2);
    double norm = V(1, 1) * V(1, 1) + V(2, 1) * V(2, 1);
    expect(Dr(1, 1) <= Dr(1, 2), "Dr ascending");
    expect(std::fabs(dot) < 1e-12 && std::fabs(norm - 1) < 1e-12, "V orthonormal");
    // clang-format off
    X.zap(); Y.zap(); R.zap(); K.zap(); S.zap(); V.zap(); Dr.zap(); Di.zap();
    // clang-format on
    return example::status();
}
