// tessel info and tessel convert.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <tessel/well/families.h>

#include "commands.h"
#include "progress.h"
#include "startup.h"
#include "wellio.h"

namespace tessel_cli {

namespace {

// The ~W items a user looks for first, each with the label info prints:
// the well's identifier (UWI, or the API number in US files), who logged
// it and where, and when.
struct HeaderField {
    const char* label;
    const char* mnemonics[2];
};
constexpr HeaderField kHeaderFields[] = {
    {"uwi       ", {"UWI", "API"}}, {"company   ", {"COMP", ""}}, {"field     ", {"FLD", ""}},
    {"location  ", {"LOC", ""}},    {"service   ", {"SRVC", ""}}, {"date      ", {"DATE", ""}},
};

// An item's text: its value; in a LAS 1.2 file the description, where
// those writers put the data (the value field holds a label there).
std::string item_text(const LasFile& w, const char* mnemonic) {
    const LasItem* it = *mnemonic ? w.find_well_item(mnemonic) : nullptr;
    if (it == nullptr) return "";
    for (const LasItem& v : w.version) {
        double version = 0;
        if (iequals(v.mnemonic, "VERS") && parse_las_number(v.value, version) && version == 1.2)
            return it->description;
    }
    return it->value;
}

void print_header_fields(const LasFile& w) {
    for (const HeaderField& f : kHeaderFields)
        for (const char* m : f.mnemonics) {
            const std::string text = item_text(w, m);
            if (text.empty()) continue;
            std::printf("%s%s\n", f.label, text.c_str());
            break;
        }
}

// The curve table, its name and unit columns as wide as their longest
// entry; each curve's family and the family's unit close the line.
void print_curve_table(const LasFile& w) {
    const tessel::well::FamilyTable families;
    std::size_t name_w = 12, unit_w = 8;
    for (const LasItem& c : w.curves) {
        name_w = std::max(name_w, c.mnemonic.size());
        unit_w = std::max(unit_w, c.unit.size());
    }
    // Each row's figures first, so that the min and max columns are as wide
    // as their longest number (a 17-digit value keeps the table aligned).
    struct Row {
        std::size_t present = 0;
        double missing = 0;
        std::string lo, hi, family;
    };
    std::vector<Row> rows;
    std::size_t value_w = 14;
    const std::size_t r = w.record_count();
    for (std::size_t j = 0; j < w.curves.size(); ++j) {
        Row row;
        double lo = INFINITY;
        double hi = -INFINITY;
        for (double x : w.columns[j]) {
            if (Ostrin::Algorithm::Math::isnan(x)) continue;
            ++row.present;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        row.missing = r == 0
                          ? 0
                          : 100.0 * static_cast<double>(r - row.present) / static_cast<double>(r);
        row.lo = row.present ? shortest_decimal(lo) : "-";
        row.hi = row.present ? shortest_decimal(hi) : "-";
        value_w = std::max({value_w, row.lo.size(), row.hi.size()});
        const tessel::well::CurveFamily* f = families.of_mnemonic(w.curves[j].mnemonic);
        row.family = f == nullptr ? "-" : f->name + (f->unit.empty() ? "" : " (" + f->unit + ")");
        rows.push_back(std::move(row));
    }
    const int nw = static_cast<int>(name_w), uw = static_cast<int>(unit_w),
              vw = static_cast<int>(value_w);
    std::printf("\n%-*s %-*s %8s %8s %*s %*s  %s\n", nw, "curve", uw, "unit", "present", "missing",
                vw, "min", vw, "max", "family (unit)");
    for (std::size_t j = 0; j < rows.size(); ++j)
        std::printf("%-*s %-*s %8zu %7.1f%% %*s %*s  %s\n", nw, w.curves[j].mnemonic.c_str(), uw,
                    w.curves[j].unit.c_str(), rows[j].present, rows[j].missing, vw,
                    rows[j].lo.c_str(), vw, rows[j].hi.c_str(), rows[j].family.c_str());
}

// The index line: its first and last values and its direction, judged on
// every step between values it has; a step against the direction and
// samples without an index value are said, not hidden behind the ends.
void print_depth(const LasFile& w, bool las) {
    const std::vector<double>& d = w.columns[0];
    std::vector<double> v;
    for (double x : d)
        if (!Ostrin::Algorithm::Math::isnan(x)) v.push_back(x);
    const std::string name = w.curves[0].mnemonic;
    if (v.empty()) {
        std::printf("depth     %s has no values\n", name.c_str());
    } else {
        std::size_t up = 0, down = 0;
        for (std::size_t i = 1; i < v.size(); ++i) {
            up += v[i] > v[i - 1];
            down += v[i] < v[i - 1];
        }
        std::string order = up == 0 && down == 0 ? "constant"
                            : down == 0          ? "increasing"
                            : up == 0            ? "decreasing"
                                      : "out of order: " + std::to_string(up) + " steps up, " +
                                            std::to_string(down) + " down";
        if (v.size() < d.size())
            order += "; " + std::to_string(d.size() - v.size()) +
                     (d.size() - v.size() == 1 ? " sample" : " samples") + " without a value";
        std::printf("depth     %s %s to %s %s (%s)\n", name.c_str(),
                    shortest_decimal(v.front()).c_str(), shortest_decimal(v.back()).c_str(),
                    w.curves[0].unit.c_str(), order.c_str());
    }
    if (las)
        std::printf("null      %s\n", w.has_null ? shortest_decimal(w.null_value).c_str() : "none");
}

}  // namespace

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
    print_header_fields(w);
    std::printf("samples   %zu\n", r);
    std::printf("curves    %zu\n", w.curves.size());
    if (!w.curves.empty() && r > 0) print_depth(w, las);
    print_curve_table(w);
    return kExitOk;
}

int run_convert(const std::string& in, const std::string& out, bool force, bool quiet) {
    LasFile w;
    if (out.empty()) {
        report_error("convert needs an output well (a .las or .csv file, a prefix or '-')");
        return kExitUsage;
    }
    if (const int rc = check_run_options({in}, out, "", force, {}); rc != kExitOk) return rc;
    {
        ConsoleProgress progress("convert", true);
        if (const int rc = load_wells(progress, {{in, w}}, "convert"); rc != kExitOk) return rc;
    }
    WellForm form = WellForm::Las;
    std::string unused;
    output_form(out, form, unused);
    for (const LasItem& c : w.curves)
        if (c.mnemonic.find_first_of(" \t") != std::string::npos && form == WellForm::InfoCurves) {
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
