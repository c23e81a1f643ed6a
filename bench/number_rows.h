// The rows of a whitespace-separated text file of numbers (a well's
// curves file), read with strtod so "NaN" is a NaN, for the benchmarks
// that load the bundled wells.
#ifndef TESSEL_BENCH_NUMBER_ROWS_H
#define TESSEL_BENCH_NUMBER_ROWS_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Every line of path that holds exactly width numbers, in the file's order.
inline std::vector<std::vector<double>> number_rows(const std::string& path, std::size_t width) {
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<double> v;
        std::string tok;
        while (ss >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
        if (v.size() == width) rows.push_back(v);
    }
    return rows;
}

}  // namespace bench

#endif  // TESSEL_BENCH_NUMBER_ROWS_H
