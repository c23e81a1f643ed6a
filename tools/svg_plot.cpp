#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tessel_cli {

namespace {

// Sizes in SVG user units (pixels). A track is wide enough for a scale of
// two six-digit numbers and a unit; 800 px of depth keeps a 400 m interval
// readable at about half a metre per pixel.
constexpr double kLeft = 90;
constexpr double kTop = 130;
constexpr double kTrackWidth = 170;
constexpr double kGap = 12;
constexpr double kPlotHeight = 800;
constexpr double kBottom = 30;

std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
}

std::string label_number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", x);
    return buf;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double nice_step(double range, int ticks) {
    if (!(range > 0)) return 1;
    const double raw = range / ticks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
}

void finite_range(const std::vector<double>& v, double& lo, double& hi) {
    for (double x : v)
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
}

}  // namespace

std::string render_svg(const Plot& plot) {
    const std::size_t nt = plot.tracks.size();
    const double width = kLeft + nt * (kTrackWidth + kGap) + 20;
    const double height = kTop + kPlotHeight + kBottom;

    double dmin = INFINITY;
    double dmax = -INFINITY;
    finite_range(plot.depth, dmin, dmax);
    if (!(dmin <= dmax)) {
        dmin = 0;
        dmax = 1;
    }
    if (dmin == dmax) dmax = dmin + 1;
    auto y_of = [&](double d) { return kTop + (d - dmin) / (dmax - dmin) * kPlotHeight; };

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(width)
      << "\" height=\"" << num(height) << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << num(width) << "\" height=\"" << num(height)
      << "\" fill=\"white\"/>\n"
      << "<text x=\"" << num(kLeft) << "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">"
      << esc(plot.title) << "</text>\n";

    // Depth axis and the grid lines shared by every track.
    const double right = kLeft + nt * (kTrackWidth + kGap) - kGap;
    const std::string depth_title =
        plot.depth_label + (plot.depth_unit.empty() ? "" : " (" + plot.depth_unit + ")");
    o << "<g class=\"depth-axis\">\n"
      << "<text x=\"20\" y=\"" << num(kTop + kPlotHeight / 2) << "\" transform=\"rotate(-90 20 "
      << num(kTop + kPlotHeight / 2) << ")\" text-anchor=\"middle\">" << esc(depth_title)
      << "</text>\n";
    const double step = nice_step(dmax - dmin, 10);
    for (double d = std::ceil(dmin / step) * step; d <= dmax + step * 1e-9; d += step) {
        const double y = y_of(d);
        o << "<line x1=\"" << num(kLeft - 6) << "\" y1=\"" << num(y) << "\" x2=\"" << num(right)
          << "\" y2=\"" << num(y) << "\" stroke=\"#dddddd\" stroke-width=\"0.8\"/>\n"
          << "<text x=\"" << num(kLeft - 8) << "\" y=\"" << num(y + 4)
          << "\" text-anchor=\"end\">" << label_number(d) << "</text>\n";
    }
    o << "</g>\n";

    for (std::size_t t = 0; t < nt; ++t) {
        const PlotTrack& tr = plot.tracks[t];
        const double x0 = kLeft + t * (kTrackWidth + kGap);
        double lo = INFINITY;
        double hi = -INFINITY;
        for (const PlotCurve& c : tr.curves) finite_range(c.values, lo, hi);
        if (tr.shade_below && std::isfinite(tr.threshold)) {
            // A coverage scale starts at 0, so "how far below" reads directly.
            lo = std::min({lo, tr.threshold, 0.0});
            hi = std::max(hi, tr.threshold);
        }
        if (!(lo <= hi)) {
            lo = 0;
            hi = 1;
        }
        if (lo == hi) {
            lo -= 0.5;
            hi += 0.5;
        }
        auto x_of = [&](double v) { return x0 + (v - lo) / (hi - lo) * kTrackWidth; };

        o << "<g class=\"track\" id=\"track-" << t << "\">\n"
          << "<text class=\"track-title\" x=\"" << num(x0 + kTrackWidth / 2)
          << "\" y=\"48\" text-anchor=\"middle\" font-weight=\"bold\">" << esc(tr.title)
          << "</text>\n"
          << "<text x=\"" << num(x0) << "\" y=\"66\">" << label_number(lo) << "</text>\n"
          << "<text x=\"" << num(x0 + kTrackWidth / 2) << "\" y=\"66\" text-anchor=\"middle\">"
          << esc(tr.unit) << "</text>\n"
          << "<text x=\"" << num(x0 + kTrackWidth) << "\" y=\"66\" text-anchor=\"end\">"
          << label_number(hi) << "</text>\n";

        double ly = 84;
        if (tr.shade_below && !tr.curves.empty()) {
            // Runs of consecutive samples below the threshold, one rectangle each.
            const std::vector<double>& v = tr.curves[0].values;
            const std::size_t n = std::min(v.size(), plot.depth.size());
            std::size_t i = 0;
            while (i < n) {
                if (!(v[i] < tr.threshold)) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j + 1 < n && v[j + 1] < tr.threshold) ++j;
                double ya = y_of(plot.depth[i]);
                double yb = y_of(plot.depth[j]);
                if (ya > yb) std::swap(ya, yb);
                o << "<rect class=\"low-coverage\" x=\"" << num(x0) << "\" y=\"" << num(ya)
                  << "\" width=\"" << num(kTrackWidth) << "\" height=\""
                  << num(std::max(yb - ya, 1.0)) << "\" fill=\"#f4c7c3\"/>\n";
                i = j + 1;
            }
            const double xt = x_of(tr.threshold);
            o << "<line x1=\"" << num(xt) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(xt)
              << "\" y2=\"" << num(kTop + kPlotHeight)
              << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>\n"
              << "<rect x=\"" << num(x0) << "\" y=\"" << num(ly - 9) << "\" width=\"14\" height=\"10\" fill=\"#f4c7c3\"/>\n"
              << "<text x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
              << esc(tr.shade_label) << "</text>\n";
            ly += 16;
        }

        o << "<rect x=\"" << num(x0) << "\" y=\"" << num(kTop) << "\" width=\""
          << num(kTrackWidth) << "\" height=\"" << num(kPlotHeight)
          << "\" fill=\"none\" stroke=\"#333333\"/>\n";

        for (const PlotCurve& c : tr.curves) {
            if (tr.curves.size() > 1) {
                o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(ly - 4) << "\" x2=\""
                  << num(x0 + 14) << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << esc(c.colour)
                  << "\" stroke-width=\"2\"/>\n"
                  << "<text class=\"legend\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
                  << esc(c.label) << "</text>\n";
                ly += 16;
            }
            const std::size_t n = std::min(c.values.size(), plot.depth.size());
            std::string points;
            auto flush = [&]() {
                if (!points.empty())
                    o << "<polyline class=\"curve\" fill=\"none\" stroke=\"" << esc(c.colour)
                      << "\" stroke-width=\"1\" points=\"" << points << "\"/>\n";
                points.clear();
            };
            for (std::size_t i = 0; i < n; ++i) {
                const double v = c.values[i];
                const double d = plot.depth[i];
                if (!std::isfinite(v) || !std::isfinite(d)) {
                    flush();
                    continue;
                }
                if (!points.empty()) points += ' ';
                points += num(x_of(v)) + "," + num(y_of(d));
            }
            flush();
        }
        o << "</g>\n";
    }
    o << "</svg>\n";
    return o.str();
}

void keep_rows(Plot& plot, const std::vector<bool>& keep) {
    auto filter = [&](std::vector<double>& v) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (i < keep.size() && keep[i]) v[o++] = v[i];
        v.resize(o);
    };
    filter(plot.depth);
    for (PlotTrack& t : plot.tracks)
        for (PlotCurve& c : t.curves) filter(c.values);
}

}  // namespace tessel_cli
