// The curves of a model over many wells (see model_curves.h): resolution
// through the family table, the checks and warnings, unit conversion, and
// the rows the library is handed.
#include "model_curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tessel/well/text.h>

#include "commands.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
using tessel::well::iequals;
using tessel::well::resolve_curve;

namespace {

// Stands for a missing value throughout; usable_rows and robust_ranges leave such values out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// More inputs than this rarely help a kernel model: every added distance
// term dilutes the others, and a long default list usually holds variants
// of one log.
constexpr std::size_t kManyInputs = 8;

// Robust ranges: the share of the usable rows left out at each end.
constexpr double kRobustLow = 0.005;
constexpr double kRobustHigh = 0.995;

// Three wells A, B and C give "A, B and C"; two give "A and B", one just "A".
std::string joined(const std::vector<RunWell>& wells) {
    std::string s;
    for (std::size_t k = 0; k < wells.size(); ++k)
        s += (k == 0 ? "" : k + 1 == wells.size() ? " and " : ", ") + wells[k].argument;
    return s;
}

// Reports and hands back the exit code in one step, so a check can end with "return refuse(...)".
int refuse(const std::string& why) {
    report_error(why);
    return kExitUsage;
}

// Fills mc.target_in with one entry per well, in the order of wells. A missing target stops the
// run only for a training well; a test well keeps its unresolved entry and goes on.
int resolve_target(const FamilyTable& table, const std::vector<RunWell>& wells, ModelCurves& mc) {
    for (const RunWell& w : wells) {
        // The placeholder keeps target_in parallel to wells even without a target, since
        // resolve_inputs and the conversion loop index it for each well.
        if (mc.target.empty()) {
            mc.target_in.push_back(ResolvedCurve());
            continue;
        }
        ResolvedCurve r = resolve_curve(table, *w.well, mc.target);
        if (w.training && r.column < 0)
            return refuse("unknown curve '" + mc.target + "' in the training well " + w.argument +
                          " (curves: " + curve_list(*w.well) + ")");
        if (w.training && r.column == 0)
            return refuse("the target " + mc.target + " is the depth index of " + w.argument);
        // A test well whose index bears the target's name has no target.
        if (r.column == 0) r = ResolvedCurve();
        mc.target_in.push_back(r);
    }
    return kExitOk;
}

// Reads mc.target_in, so resolve_target has to run first. Inputs are kept by position: inputs[j],
// log10[j] and inputs_in[k][j] speak of the same request j, the last one in well k.
int resolve_inputs(const FamilyTable& table, const std::vector<RunWell>& wells,
                   const std::vector<std::string>& requests, bool linear, ModelCurves& mc) {
    const tessel::well::CurveFamily* target_family = mc.target.empty()
                                                         ? nullptr
                                                         : table.of_request(mc.target);
    mc.inputs_in.assign(wells.size(), {});
    for (const std::string& req : requests) {
        const tessel::well::CurveFamily* f = table.of_request(req);
        // Catches a clash by name or family before any well is searched. The null test matters:
        // two curves unknown to the table both have a null family and would otherwise count as the
        // same one.
        if (!mc.target.empty() && (iequals(req, mc.target) || (f != nullptr && f == target_family)))
            return refuse("the target " + mc.target + " cannot also be an input");
        for (std::size_t k = 0; k < wells.size(); ++k) {
            const ResolvedCurve r = resolve_curve(table, *wells[k].well, req);
            if (r.column < 0)
                return refuse("unknown curve '" + req + "' in " + wells[k].argument +
                              " (curves: " + curve_list(*wells[k].well) + ")");
            // The name and family may differ and still lead to the target's column in this
            // particular well, so the columns are compared too.
            if (r.column == mc.target_in[k].column)
                return refuse("the target " + mc.target + " cannot also be an input");
            // Two requests can fall on one column in one well and on separate ones in another,
            // hence the check per well. inputs_in[k] holds only earlier requests here, so j is a
            // valid index into mc.inputs.
            for (std::size_t j = 0; j < mc.inputs_in[k].size(); ++j)
                if (mc.inputs_in[k][j].column == r.column)
                    return refuse("the inputs " + mc.inputs[j] + " and " + req +
                                  " are one curve, " + r.mnemonic + ", in " + wells[k].argument);
            mc.inputs_in[k].push_back(r);
        }
        // Added only once every well has the curve, which keeps inputs in step with the rows of
        // inputs_in.
        mc.inputs.push_back(req);
        // The flag follows the family of the request, not the curve found in a well, so one input
        // is treated alike in all wells. A request without a family stays linear.
        mc.log10.push_back(!linear && f != nullptr && f->log10);
    }
    return kExitOk;
}

// The unit a resolved curve's values are in once converted, as the well
// spells it when nothing was converted.
std::string held_unit(const ResolvedCurve& r) { return r.factor != 1 ? r.canonical_unit : r.unit; }

// A unit that still differs between wells once converted (a unit the
// table does not know) is worth a look: the values are compared as read.
void warn_units(const std::vector<RunWell>& wells, const std::string& request,
                const std::vector<const ResolvedCurve*>& in) {
    // The first well that has the curve with a known unit is the reference for the later ones.
    // With units u, v and v in three wells, the second and the third each give a warning.
    const ResolvedCurve* first = nullptr;
    std::size_t first_k = 0;
    for (std::size_t k = 0; k < in.size(); ++k) {
        const ResolvedCurve* r = in[k];
        // Absent curves and curves without a unit can't be compared, and must not become the
        // reference.
        if (r->column < 0 || r->canonical_unit.empty()) continue;
        if (first == nullptr) {
            first = r;
            first_k = k;
            continue;
        }
        if (!tessel::well::same_unit(first->canonical_unit, r->canonical_unit))
            report_warning(request + " is in " + held_unit(*first) + " in " +
                           wells[first_k].argument + " but in " + held_unit(*r) + " in " +
                           wells[k].argument + "; the values are compared as they are");
    }
}

}  // namespace

// The order matters: target, inputs, warnings, then conversion. On a refusal mc may be partly
// filled and should not be used.
int resolve_model_curves(const FamilyTable& table, const std::vector<RunWell>& wells,
                         const std::string& target, const std::vector<std::string>& requested,
                         bool linear, ModelCurves& mc) {
    mc = ModelCurves();
    mc.target = target;
    if (const int rc = resolve_target(table, wells, mc); rc != kExitOk) return rc;
    std::vector<const LasFile*> all;
    for (const RunWell& w : wells) all.push_back(w.well);
    const std::vector<std::string> requests = requested.empty()
                                                  ? tessel::well::default_inputs(table, all, target)
                                                  : requested;
    if (requests.empty())
        return refuse("the wells " + joined(wells) +
                      " share no curve to use as input besides the depth index" +
                      (target.empty() ? "" : " and " + target));
    if (const int rc = resolve_inputs(table, wells, requests, linear, mc); rc != kExitOk) return rc;
    // Wells of curves the table does not know keep the plain rule (every
    // shared curve), however many there are; the warning is for the
    // default families.
    const tessel::well::CurveFamily* first = requests.empty() ? nullptr
                                                              : table.of_mnemonic(requests[0]);
    // The first request alone decides whether the default list came from the default families or
    // from the plain rule.
    const bool by_family = requested.empty() && first != nullptr && first->default_input;
    if (by_family && mc.inputs.size() > kManyInputs)
        report_warning(std::to_string(mc.inputs.size()) + " default inputs: more than " +
                       std::to_string(kManyInputs) + " rarely help; choose fewer with --inputs");

    // Turns the per-well lists around, so that one input is compared across all wells. The
    // pointers lead into mc, which must not change while they are in use.
    for (std::size_t j = 0; j < mc.inputs.size(); ++j) {
        std::vector<const ResolvedCurve*> in;
        for (const std::vector<ResolvedCurve>& w : mc.inputs_in) in.push_back(&w[j]);
        warn_units(wells, mc.inputs[j], in);
    }
    if (!target.empty()) {
        std::vector<const ResolvedCurve*> in;
        for (const ResolvedCurve& r : mc.target_in) in.push_back(&r);
        warn_units(wells, target, in);
    }
    // Comes last, so a refusal returns before any values are converted. The checks in
    // resolve_inputs keep the columns of a well distinct; without them a column picked twice would
    // be converted twice.
    for (std::size_t k = 0; k < wells.size(); ++k) {
        for (const ResolvedCurve& r : mc.inputs_in[k])
            tessel::well::convert_curve(*wells[k].well, r);
        tessel::well::convert_curve(*wells[k].well, mc.target_in[k]);
    }
    return kExitOk;
}

namespace {

// A request GR met by a curve GRC in GAPI reads "GR=GRC (GAPI)"; a converted curve shows both
// units, as in "(% -> v/v)".
std::string shown(const std::string& request, const ResolvedCurve& r) {
    if (r.column < 0) return request + " absent";
    std::string s = iequals(request, r.mnemonic) ? r.mnemonic : request + "=" + r.mnemonic;
    if (r.factor != 1)
        s += " (" + r.unit + " -> " + r.canonical_unit + ")";
    else if (!r.unit.empty())
        s += " (" + r.unit + ")";
    return s;
}

}  // namespace

void print_resolution(std::FILE* fig, const std::vector<RunWell>& wells, const ModelCurves& mc) {
    for (std::size_t k = 0; k < wells.size(); ++k) {
        std::string line;
        if (!mc.target.empty()) line = shown(mc.target, mc.target_in[k]);
        for (std::size_t j = 0; j < mc.inputs.size(); ++j)
            line += (line.empty() ? "" : ", ") + shown(mc.inputs[j], mc.inputs_in[k][j]);
        std::fprintf(fig, "curves       %s: %s\n", wells[k].argument.c_str(), line.c_str());
    }
}

void print_log10_inputs(std::FILE* fig, const ModelCurves& mc) {
    const std::string logs = log10_list(mc);
    if (!logs.empty())
        std::fprintf(fig,
                     "log10        %s (resistivities enter as log10; --linear-inputs keeps "
                     "them linear)\n",
                     logs.c_str());
}

std::string input_list(const ModelCurves& mc) {
    std::string s;
    for (const std::string& c : mc.inputs) s += (s.empty() ? "" : ",") + c;
    return s;
}

std::string log10_list(const ModelCurves& mc) {
    std::string s;
    for (std::size_t j = 0; j < mc.inputs.size(); ++j)
        if (mc.log10[j]) s += (s.empty() ? "" : ",") + mc.inputs[j];
    return s;
}

// With log10 set, 100 becomes 2, while 0 and -5 become NaN. Taking the logarithm of 0 directly
// would give minus infinity, which the isnan tests elsewhere let through.
double model_value(double x, bool log10) {
    if (!log10) return x;
    // NaN fails the test too and stays missing.
    return x > 0 ? std::log10(x) : kNaN;
}

// Lists the records of well k where the target and every input have a value. Inputs are tested
// after model_value, so a zero in a log10 input drops the row. A well without a target yields no
// rows.
std::vector<std::size_t> usable_rows(const std::vector<RunWell>& wells, const ModelCurves& mc,
                                     std::size_t k) {
    const LasFile& w = *wells[k].well;
    std::vector<std::size_t> rows;
    const int t = mc.target_in[k].column;
    for (std::size_t i = 0; i < w.record_count(); ++i) {
        // Column 0 is the depth index and a negative column means absent, so only t > 0 is a real
        // target.
        bool ok = t > 0 && !std::isnan(w.columns[static_cast<std::size_t>(t)][i]);
        for (std::size_t j = 0; j < mc.inputs.size() && ok; ++j)
            ok = !std::isnan(model_value(
                w.columns[static_cast<std::size_t>(mc.inputs_in[k][j].column)][i], mc.log10[j]));
        if (ok) rows.push_back(i);
    }
    return rows;
}

// Works in two passes: the first finds and counts the usable rows to size the matrices, the second
// fills them. Returns false if either matrix reports an error after Resize.
bool gather_training_set(const std::vector<RunWell>& wells, const ModelCurves& mc, CMatrix& X,
                         CMatrix& Y) {
    std::vector<std::vector<std::size_t>> rows(wells.size());
    std::size_t u = 0;
    for (std::size_t k = 0; k < wells.size(); ++k)
        if (wells[k].training) {
            rows[k] = usable_rows(wells, mc, k);
            u += rows[k].size();
        }
    const unsigned n = static_cast<unsigned>(mc.inputs.size());
    X.Resize(static_cast<unsigned>(u), n);
    Y.Resize(static_cast<unsigned>(u), 1);
    if (X.GetErrorCode() != 0 || Y.GetErrorCode() != 0) return false;
    // Runs on across wells, stacking their rows in order: with 3 and 2 usable rows, the first well
    // fills rows 0 to 2 and the second 3 and 4. Test wells have empty lists and add nothing.
    unsigned o = 0;
    for (std::size_t k = 0; k < wells.size(); ++k) {
        const LasFile& w = *wells[k].well;
        for (std::size_t i : rows[k]) {
            for (unsigned j = 0; j < n; ++j)
                X.element(o, j) = model_value(
                    w.columns[static_cast<std::size_t>(mc.inputs_in[k][j].column)][i], mc.log10[j]);
            Y.element(o, 0) = w.columns[static_cast<std::size_t>(mc.target_in[k].column)][i];
            ++o;
        }
    }
    return true;
}

// Unlike gather_training_set, keeps every record, missing values included, so entry i still
// belongs to record i of the well. Linear columns point into the well, which must outlive out.
void input_columns(const std::vector<RunWell>& wells, const ModelCurves& mc, std::size_t k,
                   InputColumns& out) {
    const LasFile& w = *wells[k].well;
    // Sized in full before any pointer is taken, because growing it later could move the vectors
    // that out.columns points to. An entry left empty marks a column borrowed from the well.
    out.owned.assign(mc.inputs.size(), {});
    out.columns.clear();
    for (std::size_t j = 0; j < mc.inputs.size(); ++j) {
        const std::vector<double>& col =
            w.columns[static_cast<std::size_t>(mc.inputs_in[k][j].column)];
        if (!mc.log10[j]) {
            out.columns.push_back(&col);
            continue;
        }
        out.owned[j].resize(col.size());
        for (std::size_t i = 0; i < col.size(); ++i) out.owned[j][i] = model_value(col[i], true);
        out.columns.push_back(&out.owned[j]);
    }
}

RobustRanges robust_ranges(const CMatrix& X) {
    RobustRanges r;
    std::vector<double> v;
    for (unsigned j = 0; j < X.N(); ++j) {
        v.clear();
        for (unsigned i = 0; i < X.M(); ++i) {
            const double x = X.element(i, j);
            // NaN has no place in an ordering, so it must be gone before the sort.
            if (!std::isnan(x)) v.push_back(x);
        }
        std::sort(v.begin(), v.end());
        // Interpolates between the two sorted values around position p * (size - 1). For the 101
        // values 0 to 100, the low end falls at 0.5 and the high end at 99.5.
        auto at = [&](double p) {
            // Also keeps size() - 1 from wrapping around below. The NaN bounds are handled in
            // robust_value.
            if (v.empty()) return kNaN;
            const double h = p * static_cast<double>(v.size() - 1);
            const std::size_t i = static_cast<std::size_t>(std::floor(h));
            // Stays on the last value when there is none after it, as in a column with a single
            // value.
            const std::size_t i1 = std::min(i + 1, v.size() - 1);
            return v[i] + (h - static_cast<double>(i)) * (v[i1] - v[i]);
        };
        r.lo.push_back(at(kRobustLow));
        r.hi.push_back(at(kRobustHigh));
    }
    return r;
}

// Maps lo to -1 and hi to 1 without clamping: with a range of 10 to 110, 60 gives 0 and 160 gives
// 2. Missing values stay missing.
double robust_value(const RobustRanges& r, std::size_t j, double x) {
    if (std::isnan(x)) return x;
    // A column without spread gives no distance, as in the library's
    // normalization.
    if (!(r.lo[j] < r.hi[j])) return 0;
    return 2 * (x - r.lo[j]) / (r.hi[j] - r.lo[j]) - 1;
}

// Scales in place, so it should run once per matrix, with the columns in the same order as those
// the ranges were taken from.
void robust_scale(const RobustRanges& r, CMatrix& X) {
    for (unsigned i = 0; i < X.M(); ++i)
        for (unsigned j = 0; j < X.N(); ++j) X.element(i, j) = robust_value(r, j, X.element(i, j));
}

void robust_scale(const RobustRanges& r, InputColumns& c) {
    for (std::size_t j = 0; j < c.columns.size(); ++j) {
        // A borrowed column is copied first, so the well's own values stay unscaled; a log10
        // column is already owned and is scaled where it lies.
        if (c.owned[j].empty()) c.owned[j] = *c.columns[j];
        for (double& x : c.owned[j]) x = robust_value(r, j, x);
        c.columns[j] = &c.owned[j];
    }
}

}  // namespace tessel_cli
