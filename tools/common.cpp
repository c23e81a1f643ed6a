#include <cctype>
#include <cstdio>

#include "commands.h"
#include "output.h"
#include "progress.h"
#include "wellio.h"

namespace tessel_cli {

void report_error(const std::string& text) {
    std::fprintf(stderr, "tessel: %s\n", text.c_str());
}

std::string curve_list(const LasFile& w) {
    std::string s;
    for (const LasItem& c : w.curves) s += (s.empty() ? "" : ", ") + c.mnemonic;
    return s;
}

namespace {

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool choose_inputs(const LasFile& a, const std::string& a_name, const LasFile& b,
                   const std::string& b_name, const std::vector<std::string>& requested,
                   const std::string& exclude, std::vector<std::string>& inputs,
                   std::string& error) {
    inputs.clear();
    if (requested.empty()) {
        for (std::size_t j = 1; j < a.curves.size(); ++j) {
            const std::string& c = a.curves[j].mnemonic;
            if (same_name(c, exclude) || b.find_curve(c) <= 0) continue;
            inputs.push_back(c);
        }
        if (inputs.empty()) {
            error = "the wells " + a_name + " and " + b_name +
                    " share no curve to use as input besides the depth index" +
                    (exclude.empty() ? "" : " and " + exclude);
            return false;
        }
        return true;
    }
    for (const std::string& c : requested) {
        if (same_name(c, exclude)) {
            error = "the target " + exclude + " cannot also be an input";
            return false;
        }
        if (a.find_curve(c) < 0) {
            error = "unknown curve '" + c + "' in " + a_name + " (curves: " + curve_list(a) + ")";
            return false;
        }
        if (b.find_curve(c) < 0) {
            error = "unknown curve '" + c + "' in " + b_name + " (curves: " + curve_list(b) + ")";
            return false;
        }
        inputs.push_back(c);
    }
    return true;
}

void fill_matrix(const LasFile& w, const std::vector<std::string>& curves,
                 Ostrin::Algorithm::Math::CMatrix& M) {
    const unsigned m = static_cast<unsigned>(w.record_count());
    const unsigned n = static_cast<unsigned>(curves.size());
    M.Resize(m, n);
    for (unsigned j = 0; j < n; ++j) {
        const std::vector<double>& col = w.columns[static_cast<std::size_t>(w.find_curve(curves[j]))];
        for (unsigned i = 0; i < m; ++i) M.element(i, j) = col[i];
    }
}

void put_curve(LasFile& w, const LasItem& header, std::vector<double> values) {
    const int j = w.find_curve(header.mnemonic);
    if (j >= 0) {
        w.curves[static_cast<std::size_t>(j)] = header;
        w.columns[static_cast<std::size_t>(j)] = std::move(values);
        return;
    }
    w.curves.push_back(header);
    w.columns.push_back(std::move(values));
}

int write_outputs(const std::string& well_path, const LasFile* well, const std::string& plot_path,
                  const std::string& plot_text) {
    OutputSet outputs;
    std::string error;
    if (!well_path.empty() && well != nullptr) {
        for (const WellText& f : format_well(well_path, *well))
            if (!outputs.stage(f.path, f.text, error)) {
                report_error(error);
                return kExitError;
            }
    }
    if (!plot_path.empty() && !outputs.stage(plot_path, plot_text, error)) {
        report_error(error);
        return kExitError;
    }
    if (interrupted()) {
        report_error("Canceled by user.");
        return kExitCanceled;
    }
    if (!outputs.commit(error)) {
        report_error(error);
        return kExitError;
    }
    return kExitOk;
}

}  // namespace tessel_cli
