// tessel density --sigma auto: the width chosen by leave-one-out likelihood
// on the base well, checked against the likelihood computed here from the
// files alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

using namespace tool_test;

namespace {

// A well of n rows of two inputs A, B: a deterministic cloud of two
// clusters of different spread, so the likelihood has one clear peak.
tessel_cli::LasFile cloud_well(std::size_t n, std::uint64_t seed) {
    tessel_cli::LasFile w;
    w.well.push_back({"WELL", "", "CLOUD", ""});
    w.curves = {{"DEPT", "M", "", ""}, {"A", "", "", ""}, {"B", "", "", ""}};
    w.columns.assign(3, std::vector<double>(n));
    std::uint64_t s = seed;
    auto uniform = [&]() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const bool wide = i % 3 == 0;
        const double r = std::sqrt(-2 * std::log(1 - uniform()));
        const double t = 6.283185307179586 * uniform();
        w.columns[0][i] = 1000 + 0.5 * static_cast<double>(i);
        w.columns[1][i] = (wide ? 5 : 0) + (wide ? 1.5 : 0.4) * r * std::cos(t);
        w.columns[2][i] = (wide ? 2 : 0) + (wide ? 1.5 : 0.4) * r * std::sin(t);
    }
    return w;
}

// The mean leave-one-out log-likelihood of the base rows (all complete)
// under a Gaussian kernel estimate of width sigma, in the coordinates each
// column's range over base and probe maps onto [-1, 1]; written from the
// formula, directly, in long double.
double loo_likelihood(const tessel_cli::LasFile& base, const tessel_cli::LasFile& probe,
                      double sigma) {
    std::vector<std::vector<long double>> x;
    const std::size_t m = base.record_count();
    std::vector<long double> lo(2), hi(2);
    for (int k = 0; k < 2; ++k) {
        const std::vector<double>& b = base.columns[1 + k];
        const std::vector<double>& p = probe.columns[1 + k];
        lo[k] = std::min(*std::min_element(b.begin(), b.end()),
                         *std::min_element(p.begin(), p.end()));
        hi[k] = std::max(*std::max_element(b.begin(), b.end()),
                         *std::max_element(p.begin(), p.end()));
    }
    for (std::size_t i = 0; i < m; ++i)
        x.push_back({2 * (base.columns[1][i] - lo[0]) / (hi[0] - lo[0]) - 1,
                     2 * (base.columns[2][i] - lo[1]) / (hi[1] - lo[1]) - 1});
    const long double s2 = static_cast<long double>(sigma) * sigma;
    long double total = 0;
    for (std::size_t i = 0; i < m; ++i) {
        long double f = 0;
        for (std::size_t j = 0; j < m; ++j) {
            if (j == i) continue;
            const long double a = x[i][0] - x[j][0], b = x[i][1] - x[j][1];
            f += std::exp(-(a * a + b * b) / (2 * s2)) / (2 * 3.14159265358979323846L * s2);
        }
        total += std::log(f / static_cast<long double>(m - 1));
    }
    return static_cast<double>(total / static_cast<long double>(m));
}

}  // namespace

// The chosen width is (to the search's precision) the best of 300 widths
// over the search range by the likelihood computed here, the printed
// likelihood is that likelihood, and the run's densities are those of a run
// given that width.
TEST_F(ToolTest, DensityAutoMaximizesTheLeaveOneOutLikelihood) {
    const tessel_cli::LasFile base = cloud_well(240, 7);
    const tessel_cli::LasFile probe = cloud_well(150, 11);
    std::ofstream(path("base.las"), std::ios::binary) << tessel_cli::format_las(base);
    std::ofstream(path("probe.las"), std::ios::binary) << tessel_cli::format_las(probe);
    const Result r = run_tool({"density", "--base", path("base.las"), "--probe", path("probe.las"),
                               "--sigma", "auto", "--threads", "3", "--out", path("auto.las"),
                               "-q"},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const double sigma = figure(r.out, "sigma");
    ASSERT_GT(sigma, 0.005) << r.out;
    ASSERT_LT(sigma, 1.0) << r.out;
    EXPECT_NE(r.out.find("over 240 base samples"), std::string::npos) << r.out;
    const std::size_t at = r.out.find("log-likelihood ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double printed = std::strtod(r.out.c_str() + at + 15, nullptr);

    const double chosen = loo_likelihood(base, probe, sigma);
    EXPECT_NEAR(printed, chosen, 1e-5 * std::max(1.0, std::fabs(chosen)));
    double best = -INFINITY;
    double best_sigma = 0;
    for (int k = 0; k < 300; ++k) {
        const double s = 0.005 * std::pow(200.0, k / 299.0);
        const double l = loo_likelihood(base, probe, s);
        if (l > best) {
            best = l;
            best_sigma = s;
        }
    }
    EXPECT_GE(chosen, best - 1e-3) << "best " << best_sigma << ", chosen " << sigma;
    EXPECT_NEAR(std::log(sigma), std::log(best_sigma), 0.05);

    const Result fixed = run_tool(
        {"density", "--base", path("base.las"), "--probe", path("probe.las"), "--sigma",
         tessel_cli::shortest_decimal(sigma), "--out", path("fixed.las"), "-q"},
        dir_);
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(slurp(path("auto.las")), slurp(path("fixed.las")));

    // The same width on one thread.
    const Result one = run_tool({"density", "--base", path("base.las"), "--probe",
                                 path("probe.las"), "--sigma", "auto", "--threads", "1", "-q"},
                                dir_);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(figure(one.out, "sigma"), sigma);
}
