// tessel sigma: the kernel width chosen by cross-validation on the training
// well, with its score curve as a table and an SVG chart; and the same
// search behind `predict --sigma auto`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>

#include "commands.h"
#include "errors.h"
#include "progress.h"
#include "startup.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

std::string fmt(const char* format, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// Indices of the widths tried, by increasing sigma (the refinement's
// widths fall between the grid's).
std::vector<std::size_t> by_sigma(const Tsl::width_search& s) {
    std::vector<std::size_t> order(s.tried.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return s.tried[a].sigma < s.tried[b].sigma;
    });
    return order;
}

std::size_t chosen_index(const Tsl::width_search& s) {
    for (std::size_t i = 0; i < s.tried.size(); ++i)
        if (s.tried[i].sigma == s.sigma) return i;
    return s.tried.size();
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double nice_step(double range, int ticks) {
    if (!(range > 0)) return 1;
    const double raw = range / ticks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
}

// The search over the training rows, with the tool's progress and Ctrl-C.
// Returns an exit status, having reported any failure.
int search(CMatrix& X, CMatrix& Y, const Tsl::width_options& wo, ConsoleProgress& progress,
           const char* what, Tsl::width_search& result) {
    const int status = Tsl::choose_width(X, Y, wo, result, &progress);
    if (status == Ostrin::Algorithm::kDensityIncomplete && !interrupted()) {
        report_error(std::string(what) +
                     ": fewer training samples with the target and every "
                     "input than folds (" +
                     std::to_string(wo.folds) + ")");
        return kExitError;
    }
    return library_outcome(what, status);
}

}  // namespace

std::string format_width_table(const Tsl::width_search& s, const std::string& unit) {
    const std::string rms = "rms" + (unit.empty() ? "" : " " + unit);
    char head[160];
    std::snprintf(head, sizeof head, "  %9s  %10s   %8s\n", "sigma", rms.c_str(), "coverage");
    std::string out = head;
    const std::size_t chosen = chosen_index(s);
    for (std::size_t i : by_sigma(s)) {
        const Tsl::width_score& w = s.tried[i];
        char line[160];
        std::snprintf(line, sizeof line, "%c %9.4g  %10.4f   %7.1f%%  %s", i == chosen ? '*' : ' ',
                      w.sigma, w.rms, 100.0 * w.coverage, i == chosen ? "chosen" : "");
        out += line;
        // No trailing blanks on the lines without a mark.
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out;
}

std::string render_width_svg(const Tsl::width_search& s, const std::string& title,
                             const std::string& unit) {
    // Sizes in SVG user units (pixels).
    const double W = 760, H = 470, left = 80, right = 80, top = 70, bottom = 70;
    const double pw = W - left - right, ph = H - top - bottom;
    const std::vector<std::size_t> order = by_sigma(s);

    double smin = INFINITY, smax = -INFINITY, rmin = INFINITY, rmax = -INFINITY;
    for (const Tsl::width_score& w : s.tried) {
        smin = std::min(smin, w.sigma);
        smax = std::max(smax, w.sigma);
        if (std::isfinite(w.rms)) {
            rmin = std::min(rmin, w.rms);
            rmax = std::max(rmax, w.rms);
        }
    }
    if (!(smin < smax)) smin = smax = 1, smin /= 10;
    if (!(rmin <= rmax)) rmin = 0, rmax = 1;
    const double rstep = nice_step(rmax - rmin > 0 ? rmax - rmin : std::fabs(rmax) + 1, 5);
    const double r0 = std::floor(rmin / rstep) * rstep;
    double r1 = std::ceil(rmax / rstep) * rstep;
    if (!(r1 > r0)) r1 = r0 + rstep;
    const double l0 = std::log10(smin), l1 = std::log10(smax);
    auto X = [&](double sigma) { return left + (std::log10(sigma) - l0) / (l1 - l0) * pw; };
    auto Yr = [&](double rms) { return top + (r1 - rms) / (r1 - r0) * ph; };
    auto Yc = [&](double cov) { return top + (1 - cov) * ph; };

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
      << "\" viewBox=\"0 0 " << W << " " << H << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text class=\"title\" x=\"" << W / 2 << "\" y=\"24\" text-anchor=\"middle\" "
      << "font-size=\"15\">" << xml_escape(title) << "</text>\n"
      << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"#444\"/>\n";

    // Log axis: every 1, 2 and 5 of each decade inside the range, labelled.
    for (int d = static_cast<int>(std::floor(l0)); d <= static_cast<int>(std::ceil(l1)); ++d)
        for (double f : {1.0, 2.0, 5.0}) {
            const double v = f * std::pow(10.0, d);
            if (v < smin * (1 - 1e-9) || v > smax * (1 + 1e-9)) continue;
            const double x = X(v);
            o << "<line x1=\"" << fmt("%.1f", x) << "\" y1=\"" << top << "\" x2=\""
              << fmt("%.1f", x) << "\" y2=\"" << top + ph << "\" stroke=\""
              << (f == 1.0 ? "#bbb" : "#e4e4e4") << "\"/>\n"
              << "<text class=\"x-tick\" x=\"" << fmt("%.1f", x) << "\" y=\"" << top + ph + 16
              << "\" text-anchor=\"middle\">" << fmt("%g", v) << "</text>\n";
        }
    for (double r = r0; r <= r1 + rstep * 1e-9; r += rstep) {
        const double y = Yr(r);
        o << "<line x1=\"" << left << "\" y1=\"" << fmt("%.1f", y) << "\" x2=\"" << left + pw
          << "\" y2=\"" << fmt("%.1f", y) << "\" stroke=\"#eee\"/>\n"
          << "<text class=\"y-tick\" x=\"" << left - 6 << "\" y=\"" << fmt("%.1f", y + 4)
          << "\" text-anchor=\"end\">" << fmt("%.4g", r) << "</text>\n";
    }
    for (int k = 0; k <= 4; ++k) {
        const double y = Yc(k / 4.0);
        o << "<text class=\"y2-tick\" x=\"" << left + pw + 6 << "\" y=\"" << fmt("%.1f", y + 4)
          << "\" fill=\"#2a7d2e\">" << 25 * k << "%</text>\n";
    }
    o << "<text class=\"axis\" x=\"" << left + pw / 2 << "\" y=\"" << H - 24
      << "\" text-anchor=\"middle\">kernel width sigma (normalized units, log scale)</text>\n"
      << "<text class=\"axis\" transform=\"translate(20," << top + ph / 2
      << ") rotate(-90)\" text-anchor=\"middle\">cross-validated RMS error"
      << xml_escape(unit.empty() ? "" : " (" + unit + ")") << "</text>\n"
      << "<text class=\"axis\" transform=\"translate(" << W - 18 << "," << top + ph / 2
      << ") rotate(90)\" text-anchor=\"middle\" fill=\"#2a7d2e\">coverage (rows predicted)"
      << "</text>\n";

    auto polyline = [&](const char* cls, const char* colour, const char* dash, auto y) {
        o << "<polyline class=\"" << cls << "\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"2\"" << dash << " points=\"";
        for (std::size_t i : order)
            if (std::isfinite(y(s.tried[i])))
                o << fmt("%.1f", X(s.tried[i].sigma)) << "," << fmt("%.1f", y(s.tried[i])) << " ";
        o << "\"/>\n";
    };
    polyline("coverage", "#2a7d2e", " stroke-dasharray=\"6 4\"",
             [&](const Tsl::width_score& w) { return Yc(w.coverage); });
    polyline("rms", "#1f4e9c", "", [&](const Tsl::width_score& w) { return Yr(w.rms); });
    for (const Tsl::width_score& w : s.tried)
        if (std::isfinite(w.rms))
            o << "<circle class=\"point\" cx=\"" << fmt("%.1f", X(w.sigma)) << "\" cy=\""
              << fmt("%.1f", Yr(w.rms)) << "\" r=\"3\" fill=\"#1f4e9c\"/>\n";

    if (std::isfinite(s.sigma) && s.sigma > 0) {
        const double x = X(s.sigma);
        o << "<line class=\"chosen\" x1=\"" << fmt("%.1f", x) << "\" y1=\"" << top << "\" x2=\""
          << fmt("%.1f", x) << "\" y2=\"" << top + ph
          << "\" stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n"
          << "<circle class=\"chosen\" cx=\"" << fmt("%.1f", x) << "\" cy=\""
          << fmt("%.1f", Yr(s.rms)) << "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" "
          << "stroke-width=\"2\"/>\n"
          << "<text class=\"chosen\" x=\"" << fmt("%.1f", x + 6) << "\" y=\"" << top + 16
          << "\" fill=\"#d62728\">chosen sigma " << fmt("%.4g", s.sigma) << "</text>\n";
    }
    const double ly = top - 14;
    o << "<line x1=\"" << left << "\" y1=\"" << ly << "\" x2=\"" << left + 24 << "\" y2=\"" << ly
      << "\" stroke=\"#1f4e9c\" stroke-width=\"2\"/>\n"
      << "<text class=\"legend\" x=\"" << left + 30 << "\" y=\"" << ly + 4
      << "\">RMS error</text>\n"
      << "<line x1=\"" << left + 130 << "\" y1=\"" << ly << "\" x2=\"" << left + 154 << "\" y2=\""
      << ly << "\" stroke=\"#2a7d2e\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n"
      << "<text class=\"legend\" x=\"" << left + 160 << "\" y=\"" << ly + 4
      << "\">coverage</text>\n"
      << "<line x1=\"" << left + 250 << "\" y1=\"" << ly << "\" x2=\"" << left + 274 << "\" y2=\""
      << ly << "\" stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n"
      << "<text class=\"legend\" x=\"" << left + 280 << "\" y=\"" << ly + 4
      << "\">chosen width</text>\n"
      << "</svg>\n";
    return o.str();
}

bool parse_sigma(const std::string& text, double& sigma, bool& automatic) {
    automatic = text == "auto";
    if (automatic) return true;
    const char* b = text.c_str();
    char* e = nullptr;
    sigma = std::strtod(b, &e);
    return e != b && *e == '\0';
}

int auto_sigma(CMatrix& X, CMatrix& Y, unsigned threads, ConsoleProgress& progress, double& sigma,
               std::string& shown, std::string& note) {
    Tsl::width_options wo;
    wo.threads = std::max(1u, threads);
    Tsl::width_search result;
    progress.set_label("choose sigma");
    const int status = search(X, Y, wo, progress, "predict", result);
    progress.set_label("predict");
    if (status != kExitOk) return status;
    sigma = result.sigma;
    shown = fmt("%.4g", sigma);
    note = "chosen by " + std::to_string(wo.folds) + "-fold cross-validation on the training well" +
           (result.at_edge ? ", at an end of the searched range" : "");
    return kExitOk;
}

int run_sigma(const SigmaOptions& o) {
    if (o.folds < 2 || o.grid < 2 || !(o.low > 0) || !(o.high > o.low) || !std::isfinite(o.high) ||
        o.threads < 1) {
        report_error(
            "sigma: need --folds >= 2, --grid >= 2, 0 < --low < --high and --threads >= 1");
        return kExitUsage;
    }
    if (o.refine < 0) {
        report_error("--refine must be at least 0, got " + std::to_string(o.refine));
        return kExitUsage;
    }
    // The chart must not replace the training well it is drawn from.
    if (const int rc = check_run_options({o.train}, "", o.plot, o.force, {}); rc != kExitOk)
        return rc;
    ConsoleProgress progress("sigma", o.quiet);
    LasFile train;
    if (const int rc = load_wells(progress, {{o.train, train}}, "sigma"); rc != kExitOk) return rc;
    std::string error;
    const int target_col = find_target(train, o.train, o.target);
    if (target_col < 0) return kExitUsage;
    const LasItem target = train.curves[static_cast<std::size_t>(target_col)];
    std::vector<std::string> inputs;
    if (!choose_inputs(train, o.train, train, o.train, o.inputs, target.mnemonic, inputs, error)) {
        report_error(error);
        return kExitUsage;
    }

    OwnedMatrix X, Y;
    if (!fill_matrix(train, inputs, X.M) || !fill_matrix(train, {target.mnemonic}, Y.M))
        return library_outcome("sigma", Ostrin::Algorithm::kOutOfMemory);
    Tsl::width_options wo;
    wo.folds = static_cast<unsigned>(o.folds);
    wo.low = o.low;
    wo.high = o.high;
    wo.grid = static_cast<unsigned>(o.grid);
    wo.refine = static_cast<unsigned>(o.refine);
    wo.threads = static_cast<unsigned>(o.threads);
    Tsl::width_search result;
    const int status = search(X.M, Y.M, wo, progress, "sigma", result);
    if (status != kExitOk) return status;

    std::string in_list;
    for (const std::string& c : inputs) in_list += (in_list.empty() ? "" : ",") + c;
    std::printf("train        %s: %zu samples, %u with the target and every input\n",
                o.train.c_str(), train.record_count(), result.rows);
    std::printf("target       %s\n", target.mnemonic.c_str());
    std::printf("inputs       %s\n", in_list.c_str());
    std::printf("folds        %d contiguous depth intervals\n", o.folds);
    std::printf("\n%s\n", format_width_table(result, target.unit).c_str());
    std::printf("chosen sigma %s (rms error %.4g%s%s, coverage %.1f%%)\n",
                fmt("%.4g", result.sigma).c_str(), result.rms, target.unit.empty() ? "" : " ",
                target.unit.c_str(), 100.0 * result.coverage);
    if (result.at_edge)
        std::printf("note         the best grid width is at an end of [%s, %s]: the best width "
                    "may lie outside; widen it with --low / --high\n",
                    shortest_decimal(o.low).c_str(), shortest_decimal(o.high).c_str());
    std::fflush(stdout);

    std::string svg;
    if (!o.plot.empty()) {
        const std::string name = train.well_name().empty() ? o.train : train.well_name();
        svg = render_width_svg(result,
                               name + ": " + target.mnemonic + " from " + in_list + ", " +
                                   std::to_string(o.folds) + "-fold cross-validation",
                               target.unit);
    }
    return write_outputs("", nullptr, o.plot, svg);
}

}  // namespace tessel_cli
