// tessel info and tessel convert.
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "progress.h"
#include "startup.h"
#include "wellio.h"

namespace tessel_cli {

int run_info(const std::string& argument, bool quiet) {
    LasFile w;
    {
        // Nothing to show but Ctrl-C still cancels a long load.
        ConsoleProgress progress("info", true);
        (void)quiet;
        if (const int rc = load_wells(progress, {{argument, w}}, "info"); rc != kExitOk) return rc;
    }
    const std::size_t r = w.record_count();
    const bool las = form_of(argument) == WellForm::Las;
    std::printf("well      %s (%s)\n",
                w.well_name().empty() ? argument.c_str() : w.well_name().c_str(),
                las ? (w.wrapped ? "LAS, wrapped" : "LAS") : "info/curves");
    std::printf("samples   %zu\n", r);
    std::printf("curves    %zu\n", w.curves.size());
    if (!w.curves.empty() && r > 0) {
        const std::vector<double>& d = w.columns[0];
        const char* order = d.back() < d.front()   ? "decreasing"
                            : d.back() > d.front() ? "increasing"
                                                   : "constant";
        std::printf("depth     %s %s to %s %s (%s)\n", w.curves[0].mnemonic.c_str(),
                    shortest_decimal(d.front()).c_str(), shortest_decimal(d.back()).c_str(),
                    w.curves[0].unit.c_str(), order);
        if (las)
            std::printf("null      %s\n",
                        w.has_null ? shortest_decimal(w.null_value).c_str() : "none");
    }
    std::printf("\n%-12s %-8s %8s %8s %14s %14s\n", "curve", "unit", "present", "missing", "min",
                "max");
    for (std::size_t j = 0; j < w.curves.size(); ++j) {
        std::size_t present = 0;
        double lo = INFINITY;
        double hi = -INFINITY;
        for (double x : w.columns[j]) {
            if (Ostrin::Algorithm::Math::isnan(x)) continue;
            ++present;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        const double missing = r == 0 ? 0
                                      : 100.0 * static_cast<double>(r - present) /
                                            static_cast<double>(r);
        std::printf("%-12s %-8s %8zu %7.1f%% %14s %14s\n", w.curves[j].mnemonic.c_str(),
                    w.curves[j].unit.c_str(), present, missing,
                    present ? shortest_decimal(lo).c_str() : "-",
                    present ? shortest_decimal(hi).c_str() : "-");
    }
    return kExitOk;
}

int run_convert(const std::string& in, const std::string& out, bool force, bool quiet) {
    LasFile w;
    if (const int rc = check_run_options({in}, out, "", force, {}); rc != kExitOk) return rc;
    {
        ConsoleProgress progress("convert", true);
        if (const int rc = load_wells(progress, {{in, w}}, "convert"); rc != kExitOk) return rc;
    }
    for (const LasItem& c : w.curves)
        if (c.mnemonic.find_first_of(" \t") != std::string::npos &&
            form_of(out) == WellForm::InfoCurves) {
            report_error("curve name '" + c.mnemonic +
                         "' holds a blank, which an info file cannot store");
            return kExitError;
        }
    const int rc = write_outputs(out, &w, "", "");
    if (rc == kExitOk && !quiet)
        std::fprintf(out == "-" ? stderr : stdout, "%s -> %s: %zu samples, %zu curves\n",
                     in.c_str(), out.c_str(), w.record_count(), w.curves.size());
    return rc;
}

}  // namespace tessel_cli
