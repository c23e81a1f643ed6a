// The test matrices of the Householder and SVD tests and their reference
// values (tests/data/factor/spectral_reference.txt, made by
// make_spectral_reference.py beside it).
// A matrix is rebuilt from its kind, shape and seed with the generator the
// script uses, bit for bit, so only the reference values are stored.
#ifndef TESSEL_TESTS_FACTOR_DATA_H
#define TESSEL_TESTS_FACTOR_DATA_H

#include <gtest/gtest.h>
#include <tessel/matrix.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessel_test {

// splitmix64 from seed; one draw per element, uniform on [-1, 1).
class Uniform {
public:
    explicit Uniform(std::uint64_t seed) : state_(seed) {}
    double next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return std::ldexp(static_cast<double>(z >> 11), -53) * 2.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

struct FactorCase {
    std::string name, kind;
    unsigned int m = 0, n = 0;
    std::uint64_t seed = 0;
    std::vector<double> values;  // eigenvalues ascending, or singular values descending
};

// Fills A (already m x n) as make_reference.py builds the case.
inline void build_case(const FactorCase& c, Ostrin::Algorithm::Math::CMatrix& A) {
    A.Resize(c.m, c.n);
    if (c.kind == "hilbert") {
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < c.n; ++j) A[i][j] = 1.0 / (i + j + 1);
        return;
    }
    Uniform u(c.seed);
    for (unsigned int i = 0; i < c.m; ++i)
        for (unsigned int j = 0; j < c.n; ++j) A[i][j] = u.next();
    if (c.kind == "symmetric" || c.kind == "graded_sym")
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < i; ++j) A[i][j] = A[j][i];
    if (c.kind == "graded_sym")
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < c.n; ++j)
                A[i][j] = std::ldexp(A[i][j], -int(2 * i + 2 * j));
    if (c.kind == "graded_rows")
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < c.n; ++j) A[i][j] = std::ldexp(A[i][j], -int(i));
    if (c.kind == "graded_slow")
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < c.n; ++j) A[i][j] *= std::pow(2.0, -(i / 5.0));
}

// Every case of the reference file whose name starts with prefix.
inline std::vector<FactorCase> load_cases(const std::string& prefix) {
    std::vector<FactorCase> cases;
    std::ifstream in(std::string(TESSEL_TEST_DATA_DIR) + "/factor/spectral_reference.txt");
    EXPECT_TRUE(in.good()) << "reference.txt not found";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word;
        FactorCase c;
        head >> word >> c.name >> c.kind >> c.m >> c.n >> c.seed;
        std::getline(in, line);
        std::istringstream body(line);
        std::size_t k = 0;
        body >> word >> k;
        c.values.resize(k);
        for (double& v : c.values) body >> v;
        if (c.name.compare(0, prefix.size(), prefix) == 0) cases.push_back(c);
    }
    EXPECT_FALSE(cases.empty()) << "no case named " << prefix << "*";
    return cases;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_FACTOR_DATA_H
