// A small reader of fixed-format MPS files and their conversion to the
// form the interior-point LP takes: maximize c^T x subject to A x <= b,
// x >= 0. For the netlib tests and benchmarks only; the library reads no
// MPS.
//
// Fixed format: fields start in columns 2, 5, 15, 25, 40 and 50 (1-based),
// names are the eight characters of their field, so an empty RHS or RANGES
// set name is read as such. The first N row is the cost, minimized; other
// N rows are dropped. A right-hand side on the cost row (an objective
// constant, whose sign solvers disagree on) is ignored.
//
// Conversion, variable by variable with bounds l <= x <= u (default 0, +inf):
//   l finite:            x = l + x',  and a row x' <= u - l when u is finite;
//   l = -inf, u finite:  x = u - x';
//   free:                x = x+ - x-, two columns;
//   fixed (l = u):       x = l, no column.
// Rows: L a.x <= b; G -a.x <= -b; E both; a range R makes [lo, hi] with
// lo = b - |R|, hi = b (L), lo = b, hi = b + |R| (G), and for E lo = b,
// hi = b + R when R > 0, else lo = b + R, hi = b; ranged rows become the two
// rows a.x <= hi and -a.x <= -lo. The objective of a converted point is
// reported in the file's own terms (cost . x of the original variables).
#ifndef TESSEL_TESTS_MPS_H
#define TESSEL_TESTS_MPS_H

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tessel_test {

struct MpsProblem {
    std::string name;
    std::vector<std::string> row_names;  // constraint rows, file order
    std::vector<char> sense;             // 'L', 'G' or 'E'
    std::vector<double> rhs, range;      // range NaN when none
    std::vector<std::string> col_names;
    std::vector<double> cost, lower, upper;
    // Column entries: (row, col, value), constraint rows only.
    struct Entry {
        unsigned int row, col;
        double value;
    };
    std::vector<Entry> entries;
    bool ok = false;
};

inline std::string mps_field(const std::string& line, std::size_t start, std::size_t width) {
    if (line.size() <= start) return "";
    std::string f = line.substr(start, width);
    const std::size_t b = f.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    const std::size_t e = f.find_last_not_of(" \r\n\t");
    return f.substr(b, e - b + 1);
}

inline double mps_number(const std::string& line, std::size_t start) {
    if (line.size() <= start) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(line.c_str() + start, nullptr);
}

inline MpsProblem read_mps(const std::string& path) {
    MpsProblem p;
    std::ifstream in(path);
    if (!in) return p;
    const double inf = std::numeric_limits<double>::infinity();
    std::map<std::string, unsigned int> rows, cols;
    std::string cost_row, section, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '*') continue;
        if (line[0] != ' ') {
            section = line.substr(0, line.find(' '));
            if (section == "NAME") p.name = mps_field(line, 14, 8);
            if (section == "ENDATA") break;
            continue;
        }
        const std::string f1 = mps_field(line, 1, 2), f2 = mps_field(line, 4, 8),
                          f3 = mps_field(line, 14, 8), f5 = mps_field(line, 39, 8);
        if (section == "ROWS") {
            const char s = f1.empty() ? '?' : f1[0];
            if (s == 'N') {
                if (cost_row.empty()) cost_row = f2;
                continue;
            }
            rows[f2] = static_cast<unsigned int>(p.row_names.size());
            p.row_names.push_back(f2);
            p.sense.push_back(s);
            p.rhs.push_back(0.0);
            p.range.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (section == "COLUMNS") {
            auto it = cols.find(f2);
            if (it == cols.end()) {
                it = cols.emplace(f2, static_cast<unsigned int>(p.col_names.size())).first;
                p.col_names.push_back(f2);
                p.cost.push_back(0.0);
                p.lower.push_back(0.0);
                p.upper.push_back(inf);
            }
            const unsigned int j = it->second;
            for (const auto& [rname, value] : {std::make_pair(f3, mps_number(line, 24)),
                                               std::make_pair(f5, mps_number(line, 49))}) {
                if (rname.empty()) continue;
                if (rname == cost_row) {
                    p.cost[j] += value;
                } else {
                    const auto r = rows.find(rname);
                    if (r == rows.end()) return p;
                    p.entries.push_back({r->second, j, value});
                }
            }
        } else if (section == "RHS" || section == "RANGES") {
            for (const auto& [rname, value] : {std::make_pair(f3, mps_number(line, 24)),
                                               std::make_pair(f5, mps_number(line, 49))}) {
                if (rname.empty() || rname == cost_row) continue;
                const auto r = rows.find(rname);
                if (r == rows.end()) return p;
                (section == "RHS" ? p.rhs : p.range)[r->second] = value;
            }
        } else if (section == "BOUNDS") {
            const auto c = cols.find(f3);
            if (c == cols.end()) return p;
            const unsigned int j = c->second;
            const double v = mps_number(line, 24);
            if (f1 == "UP") {
                p.upper[j] = v;
            } else if (f1 == "LO") {
                p.lower[j] = v;
            } else if (f1 == "FX") {
                p.lower[j] = p.upper[j] = v;
            } else if (f1 == "FR") {
                p.lower[j] = -inf;
                p.upper[j] = inf;
            } else if (f1 == "MI") {
                p.lower[j] = -inf;
            } else if (f1 == "PL") {
                p.upper[j] = inf;
            } else {
                return p;  // integer and binary bounds are no part of an LP
            }
        }
    }
    p.ok = !cost_row.empty();
    return p;
}

// The converted problem: max c.x, A x <= b, x >= 0, with A as triplets.
struct StandardLp {
    unsigned int m = 0, n = 0;
    std::vector<MpsProblem::Entry> entries;  // 0-based
    std::vector<double> b, c;
    // Original variable j = shift[j] + sum over its parts (column, sign).
    struct Part {
        unsigned int col;
        double sign;
    };
    std::vector<std::vector<Part>> parts;
    std::vector<double> shift;
    std::vector<double> cost;  // the file's cost vector, for the objective

    // The file's objective (minimized) at the converted point x.
    double objective(const std::vector<double>& x) const {
        double s = 0.0;
        for (std::size_t j = 0; j < cost.size(); ++j) {
            double v = shift[j];
            for (const Part& part : parts[j]) v += part.sign * x[part.col];
            s += cost[j] * v;
        }
        return s;
    }
};

inline StandardLp to_standard(const MpsProblem& p) {
    StandardLp s;
    const unsigned int nr = static_cast<unsigned int>(p.row_names.size());
    const unsigned int nc = static_cast<unsigned int>(p.col_names.size());
    s.cost = p.cost;
    s.shift.assign(nc, 0.0);
    s.parts.assign(nc, {});
    // Columns of the converted problem and bound rows.
    std::vector<std::pair<unsigned int, double>> bound_rows;  // (new col, u - l)
    for (unsigned int j = 0; j < nc; ++j) {
        const double l = p.lower[j], u = p.upper[j];
        if (std::isfinite(l) && l == u) {
            s.shift[j] = l;
        } else if (std::isfinite(l)) {
            s.shift[j] = l;
            s.parts[j].push_back({s.n, 1.0});
            if (std::isfinite(u)) bound_rows.push_back({s.n, u - l});
            ++s.n;
        } else if (std::isfinite(u)) {
            s.shift[j] = u;
            s.parts[j].push_back({s.n++, -1.0});
        } else {
            s.parts[j].push_back({s.n++, 1.0});
            s.parts[j].push_back({s.n++, -1.0});
        }
    }
    s.c.assign(s.n, 0.0);
    for (unsigned int j = 0; j < nc; ++j)
        for (const auto& part : s.parts[j]) s.c[part.col] = -p.cost[j] * part.sign;
    // Each constraint row's entries in the new columns, and its shifted rhs.
    std::vector<std::vector<std::pair<unsigned int, double>>> rowent(nr);
    std::vector<double> shifted(nr, 0.0);
    for (const auto& e : p.entries) {
        shifted[e.row] += e.value * s.shift[e.col];
        for (const auto& part : s.parts[e.col])
            rowent[e.row].push_back({part.col, e.value * part.sign});
    }
    auto add_row = [&](const std::vector<std::pair<unsigned int, double>>& ent, double sign,
                       double rhs) {
        for (const auto& [col, v] : ent) s.entries.push_back({s.m, col, sign * v});
        s.b.push_back(sign * rhs);
        ++s.m;
    };
    for (unsigned int i = 0; i < nr; ++i) {
        double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
        const double b = p.rhs[i], r = p.range[i];
        const bool ranged = !std::isnan(r);
        switch (p.sense[i]) {
        case 'L':
            hi = b;
            if (ranged) lo = b - std::fabs(r);
            break;
        case 'G':
            lo = b;
            if (ranged) hi = b + std::fabs(r);
            break;
        default:
            lo = hi = b;
            if (ranged) (r > 0 ? hi : lo) = b + r;
        }
        if (std::isfinite(hi)) add_row(rowent[i], 1.0, hi - shifted[i]);
        if (std::isfinite(lo)) add_row(rowent[i], -1.0, lo - shifted[i]);
    }
    for (const auto& [col, width] : bound_rows) add_row({{col, 1.0}}, 1.0, width);
    return s;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_MPS_H
