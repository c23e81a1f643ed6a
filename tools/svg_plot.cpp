#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <tessel/well/families.h>

#include "well_names.h"

namespace tessel_cli {

namespace {

// Sizes in SVG user units (pixels). A track is wide enough for a scale of
// two six-digit numbers and a unit; 800 px of depth keeps a 400 m interval
// readable at about half a metre per pixel. The header holds the title,
// the track titles and up to four scale or legend lines per track.
constexpr double kLeft = 90;
// The scale and legend lines start at y = 70 and go down by 16, so four of them sit at 70, 86, 102
// and 118, clear of this edge.
constexpr double kTop = 140;
constexpr double kTrackWidth = 170;
constexpr double kGap = 12;
// Also sets how far curves are thinned, since put_curve() works by whole pixel rows.
constexpr double kPlotHeight = 800;
constexpr double kBottom = 40;
// Used for the title's font and for the estimate of its width in render_svg().
constexpr double kTitleSize = 16;

// Appends the UTF-8 form of code point cp.
void put_utf8(std::string& out, unsigned cp) {
    // Surrogates are not looked for here: esc() passes either a code point that utf8_at() accepted
    // or a single byte value.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The high bits go into the lead byte and the low six into the next. For 0xE9 the bytes
        // are 0xC3 and 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of a valid UTF-8 sequence at s[i] holding a character XML
// allows, with its code point; 0 when there is none.
std::size_t utf8_at(const std::string& s, std::size_t i, unsigned& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: leading bits 110 mean two bytes, 1110 three and 11110 four.
    // For example 0xC3 >> 5 is 6, so two bytes. A continuation byte matches none of these and
    // gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is refused here, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte; each following byte adds six more.
    cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        // Returning here leaves cp half built, so a caller may use it only when the length is not
        // 0.
        if ((d >> 6) != 2) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond Unicode are not text.
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin[n] is the smallest code point that needs n bytes. The bytes 0xC0 0x80 decode to 0,
    // which is below 0x80, so they are refused.
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

// XML text: markup characters escaped, control characters XML 1.0 forbids
// dropped, and a byte that starts no valid UTF-8 character taken as the
// Latin-1 character of that value (the usual encoding of older LAS files).
std::string esc(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        std::size_t n = utf8_at(s, i, cp);
        if (n == 0) {
            // Only one byte is taken, so the next one gets its own chance to start a valid
            // character. A lone 0xE9 before a plain letter comes out as the two bytes 0xC3 0xA9.
            cp = static_cast<unsigned char>(s[i]);
            n = 1;
        }
        i += n;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Carriage return is dropped with the other control characters; tab and newline stay.
            if (cp >= 0x20 || cp == '\t' || cp == '\n') put_utf8(out, cp);
        }
    }
    return out;
}

// Characters of s as esc() writes them, for the width of a text.
std::size_t text_length(const std::string& s) {
    // Steps through the string as esc() does, one character per valid sequence or stray byte. An
    // ampersand counts once, although its escaped form is five bytes long.
    std::size_t k = 0;
    for (std::size_t i = 0; i < s.size(); ++k) {
        unsigned cp = 0;
        const std::size_t n = utf8_at(s, i, cp);
        i += n == 0 ? 1 : n;
    }
    return k;
}

// Coordinates to a tenth of a pixel; scale labels to four digits, -0 as 0.
std::string num(double x) { return format_number("%.1f", x); }
std::string label_number(double x) { return format_number("%.4g", x == 0 ? 0.0 : x); }

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double nice_step(double range, int ticks) {
    // Zero, negative and NaN ranges get a step of 1.
    if (!(range > 0)) return 1;
    const double raw = range / ticks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // A range of 400 with 10 ticks gives raw 40, p 10 and f 4, hence a step of 50.
    const double f = raw / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
}

// Widens lo and hi but does not reset them, so several curves can be gathered into one range.
// Callers start with lo at infinity and hi at minus infinity; lo still above hi afterwards means
// that no value counted. With positive set, zero and negative values are passed over, as a
// logarithmic scale cannot show them.
void finite_range(const std::vector<double>& v, double& lo, double& hi, bool positive) {
    for (double x : v)
        if (std::isfinite(x) && (!positive || x > 0)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
}

// The scale a curve is drawn on, resolved: ends and the mapping to x.
struct Scale {
    double left;
    double right;
    bool log;
    // Where v lies across the track, in track widths: 0 at the left edge,
    // 1 at the right, beyond them off the scale; NaN for no position.
    double fraction(double v) const {
        if (log) {
            if (!(v > 0)) return NAN;
            return (std::log10(v) - std::log10(left)) / (std::log10(right) - std::log10(left));
        }
        return (v - left) / (right - left);
    }
    double x(double v, double x0) const { return x0 + fraction(v) * kTrackWidth; }
};

// A value off its scale is drawn on a backup scale, as log plots do: it
// re-enters from the other edge, shifted by whole scale widths (wrap
// times), and is drawn dashed, so that nothing falls outside the track.
// A value exactly on the right edge stays on the scale.
long wrap_count(double f) { return f == 1.0 ? 0 : static_cast<long>(std::floor(f)); }

// Whether any value of c lies off its scale (and so on a backup scale).
bool wraps(const PlotCurve& c, const Scale& sc) {
    for (double v : c.values) {
        const double f = std::isfinite(v) ? sc.fraction(v) : NAN;
        if (std::isfinite(f) && wrap_count(f) != 0) return true;
    }
    return false;
}

// Each curve's scale: its own, or the data range shared by the track's
// curves without one.
std::vector<Scale> resolve(const PlotTrack& tr) {
    double lo = INFINITY, hi = -INFINITY;
    bool log_free = false;
    for (const PlotCurve& c : tr.curves)
        if (std::isnan(c.left) || std::isnan(c.right)) {
            // Each curve applies its own log flag, so a linear curve may still bring zero or
            // negative values into the shared range.
            finite_range(c.values, lo, hi, c.log);
            log_free = log_free || c.log;
        }
    // A threshold of zero or below must stay out of a range that a logarithmic curve will use.
    if (tr.shade_below && std::isfinite(tr.threshold) && (!log_free || tr.threshold > 0)) {
        // A coverage scale includes the threshold, so the band's edge shows.
        lo = std::min(lo, tr.threshold);
        hi = std::max(hi, tr.threshold);
    }
    // No curve supplied a usable value, or all of them have scales of their own; a default range
    // is used.
    if (!(lo <= hi)) {
        lo = log_free ? 0.1 : 0;
        hi = log_free ? 10 : 1;
    }
    // A constant curve would make Scale::x() divide by zero. A constant 5 gets 4.5 to 5.5 on a
    // linear scale and 2.5 to 10 on a logarithmic one, in the middle of the track either way;
    // halving and doubling also keeps the lower end positive.
    if (lo == hi) {
        if (log_free) {
            lo /= 2;
            hi *= 2;
        } else {
            lo -= 0.5;
            hi += 0.5;
        }
    }
    // One entry per curve in the same order, because render_svg() reads scales[k] for curves[k].
    std::vector<Scale> s;
    for (const PlotCurve& c : tr.curves) {
        if (std::isnan(c.left) || std::isnan(c.right))
            s.push_back({lo, hi, c.log});
        else
            s.push_back({c.left, c.right, c.log});
    }
    return s;
}

// One curve as polylines, thinned to the extreme values of each pixel row;
// the stretches on a backup scale are polylines of their own, dashed
// (class "curve backup").
void put_curve(std::ostringstream& o, const PlotCurve& c, const Scale& sc, double x0,
               const std::vector<double>& depth, double dmin, double dmax) {
    const std::size_t n = std::min(c.values.size(), depth.size());
    std::string points;
    std::size_t count = 0;
    long wrap = 0;  // of the polyline being gathered
    auto flush_line = [&]() {
        if (count > 0)
            o << "<polyline class=\"" << (wrap == 0 ? "curve" : "curve backup")
              << "\" fill=\"none\" stroke=\"" << esc(c.colour) << "\" stroke-width=\"1\""
              << (wrap == 0 ? "" : " stroke-dasharray=\"5 3\"") << " points=\"" << points
              << "\"/>\n";
        points.clear();
        count = 0;
    };
    auto add = [&](double x, double y) {
        if (count > 0) points += ' ';
        points += num(x) + "," + num(y);
        ++count;
    };
    // The current pixel row: its lowest and highest points, which are all
    // of it that shows at this scale.
    bool open = false;
    long row = 0;
    double lx = 0, ly = 0, hx = 0, hy = 0;
    std::size_t lo_at = 0, hi_at = 0;
    auto close_row = [&]() {
        if (!open) return;
        // The extremes in the order they came, each once.
        if (lo_at <= hi_at) {
            add(lx, ly);
            if (hi_at != lo_at) add(hx, hy);
        } else {
            add(hx, hy);
            add(lx, ly);
        }
        open = false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double d = depth[i];
        const double f = std::isfinite(c.values[i]) ? sc.fraction(c.values[i]) : NAN;
        if (!std::isfinite(f) || !std::isfinite(d)) {
            close_row();
            flush_line();
            continue;
        }
        const long k = wrap_count(f);
        if (k != wrap) {
            // The curve crosses an edge: the line ends there and goes on
            // from the other edge on the next scale.
            close_row();
            flush_line();
            wrap = k;
        }
        const double x = x0 + (f - static_cast<double>(k)) * kTrackWidth;
        const double y = kTop + (d - dmin) / (dmax - dmin) * kPlotHeight;
        const long r = static_cast<long>(std::floor(y));
        if (open && r == row) {
            if (x < lx) lx = x, ly = y, lo_at = i;
            if (x > hx) hx = x, hy = y, hi_at = i;
            continue;
        }
        close_row();
        open = true;
        row = r;
        lx = hx = x;
        ly = hy = y;
        lo_at = hi_at = i;
    }
    close_row();
    flush_line();
}

}  // namespace

namespace {

// A family's standard scale in its canonical unit: the ends at the
// track's left and right edges, as log plots print them (porosity and
// slowness reversed, so that porous and slow rock both lie to the left).
struct StandardScale {
    const char* family;
    double left, right;
    bool log;
};
constexpr StandardScale kStandardScales[] = {
    {"gamma_ray", 0, 150, false},
    {"bulk_density", 1.95, 2.95, false},
    {"density_correction", -0.25, 0.25, false},
    {"neutron_porosity", 0.45, -0.15, false},
    {"compressional_slowness", 140, 40, false},
    {"shear_slowness", 340, 40, false},
    {"photoelectric_factor", 0, 10, false},
    {"caliper", 6, 16, false},
    {"deep_resistivity", 0.2, 2000, true},
    {"medium_resistivity", 0.2, 2000, true},
    {"shallow_resistivity", 0.2, 2000, true},
};

}  // namespace

std::string apply_standard_scale(PlotCurve& c, const std::string& mnemonic,
                                 const std::string& unit) {
    static const tessel::well::FamilyTable families;
    const tessel::well::CurveFamily* f = families.of_mnemonic(mnemonic);
    if (f == nullptr) return "";
    // The scale in the curve's own unit: the canonical ends divided by the
    // factor that takes the curve's values to the canonical unit.
    double factor = 1;
    if (!tessel::well::unit_factor(unit, f->unit, factor)) return "";
    for (const StandardScale& s : kStandardScales) {
        if (f->name != s.family) continue;
        c.left = s.left / factor;
        c.right = s.right / factor;
        c.log = s.log;
        if (f->group == "resistivity") return "RES";
        if (f->name == "bulk_density") return "RHOB";
        if (f->name == "neutron_porosity") return "NPHI";
        if (f->name == "compressional_slowness") return "DT";
        if (f->name == "gamma_ray") return "GR";
        return f->name;
    }
    return "";
}

// Makes one track per curve in the order given, except that a density and a neutron curve share
// one, placed where the first of them stood.
std::vector<PlotTrack> log_tracks(const std::vector<LogCurve>& curves) {
    std::vector<PlotTrack> tracks;
    // Both hold -1 until a curve of that family is waiting, then the index of its track, and -2
    // once that track has its partner.
    int density_track = -1;
    int neutron_track = -1;
    for (const LogCurve& lc : curves) {
        // lc.values is dereferenced without a test, so it must not be null.
        PlotCurve c{lc.mnemonic, "#1f4e9c", *lc.values, lc.unit};
        const std::string family = apply_standard_scale(c, lc.mnemonic, lc.unit);
        // Density and neutron go on one track, density red, neutron blue.
        int* pair_with = family == "RHOB"   ? &neutron_track
                         : family == "NPHI" ? &density_track
                                            : nullptr;
        // pair_with points at the index of the other family, so whichever of the two comes second
        // joins the first, even with other curves in between.
        if (pair_with != nullptr && *pair_with >= 0 &&
            tracks[static_cast<std::size_t>(*pair_with)].curves.size() == 1) {
            PlotTrack& t = tracks[static_cast<std::size_t>(*pair_with)];
            // The density curve may be the new one or the one already in the track; the red goes
            // to it in both cases.
            if (family == "RHOB")
                c.colour = "#c0392b";
            else
                t.curves[0].colour = "#c0392b";
            t.title += " / " + lc.mnemonic;
            t.curves.push_back(std::move(c));
            *pair_with = -2;  // the pair is complete
            continue;
        }
        // The index is taken before the push below, so it names the track about to be added. With
        // two densities before a neutron curve, the first stays remembered and gets the partner.
        if (family == "RHOB" && density_track == -1)
            density_track = static_cast<int>(tracks.size());
        if (family == "NPHI" && neutron_track == -1)
            neutron_track = static_cast<int>(tracks.size());
        tracks.push_back({lc.mnemonic, {std::move(c)}, false, 0, "", false});
    }
    return tracks;
}

namespace {

// The depth frame of a plot: the drawing's size and the depth range that
// maps onto the plot's height.
struct Frame {
    double width = 0;
    double height = 0;
    double dmin = 0;
    double dmax = 1;
    bool have_depth = false;
    double y(double d) const { return kTop + (d - dmin) / (dmax - dmin) * kPlotHeight; }
};

Frame frame_of(const Plot& plot) {
    Frame f;
    const std::size_t nt = plot.tracks.size();
    // The title sets the width when the tracks are too few to hold it (an
    // average glyph of a sans-serif face is about 0.6 of its size).
    const double title_width = 0.62 * kTitleSize * static_cast<double>(text_length(plot.title));
    f.width = std::max(kLeft + nt * (kTrackWidth + kGap) + 20, 10 + title_width + 20);
    f.height = kTop + kPlotHeight + kBottom;
    double dmin = INFINITY;
    double dmax = -INFINITY;
    finite_range(plot.depth, dmin, dmax, false);
    f.have_depth = dmin <= dmax;
    if (!f.have_depth) {
        dmin = 0;
        dmax = 1;
    }
    if (dmin == dmax) dmax = dmin + 1;
    f.dmin = dmin;
    f.dmax = dmax;
    return f;
}

void put_header(std::ostringstream& o, const Plot& plot, const Frame& f) {
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(f.width)
      << "\" height=\"" << num(f.height) << "\" viewBox=\"0 0 " << num(f.width) << ' '
      << num(f.height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << num(f.width) << "\" height=\"" << num(f.height)
      << "\" fill=\"white\"/>\n"
      << "<text class=\"title\" x=\"10\" y=\"24\" font-size=\"" << num(kTitleSize)
      << "\" font-weight=\"bold\">" << esc(plot.title) << "</text>\n";
}

// Depth axis, its labelled ends and the grid lines shared by every track.
void put_depth_axis(std::ostringstream& o, const Plot& plot, const Frame& f) {
    const double right = kLeft + plot.tracks.size() * (kTrackWidth + kGap) - kGap;
    const std::string depth_title = plot.depth_label +
                                    (plot.depth_unit.empty() ? "" : " (" + plot.depth_unit + ")");
    o << "<g class=\"depth-axis\">\n"
      << "<text x=\"20\" y=\"" << num(kTop + kPlotHeight / 2) << "\" transform=\"rotate(-90 20 "
      << num(kTop + kPlotHeight / 2) << ")\" text-anchor=\"middle\">" << esc(depth_title)
      << "</text>\n";
    const double step = nice_step(f.dmax - f.dmin, 10);
    for (double d = std::ceil(f.dmin / step) * step; d <= f.dmax + step * 1e-9; d += step) {
        const double y = f.y(d);
        // Ticks too close to the labelled ends would print over them.
        const bool near_end = y - kTop < 14 || kTop + kPlotHeight - y < 14;
        o << "<line x1=\"" << num(kLeft - 6) << "\" y1=\"" << num(y) << "\" x2=\"" << num(right)
          << "\" y2=\"" << num(y) << "\" stroke=\"#dddddd\" stroke-width=\"0.8\"/>\n";
        if (!near_end)
            o << "<text x=\"" << num(kLeft - 8) << "\" y=\"" << num(y + 4)
              << "\" text-anchor=\"end\">" << label_number(d) << "</text>\n";
    }
    if (f.have_depth)
        o << "<text class=\"depth-top\" x=\"" << num(kLeft - 8) << "\" y=\"" << num(kTop + 4)
          << "\" text-anchor=\"end\" font-weight=\"bold\">" << format_number("%.6g", f.dmin)
          << "</text>\n"
          << "<text class=\"depth-bottom\" x=\"" << num(kLeft - 8) << "\" y=\""
          << num(kTop + kPlotHeight + 4) << "\" text-anchor=\"end\" font-weight=\"bold\">"
          << format_number("%.6g", f.dmax) << "</text>\n";
    o << "</g>\n";
}

// One scale line per distinct scale of the track: in its curve's colour
// and with its name when curves on other scales share the track. Returns
// the baseline of the next header line.
double put_scales(std::ostringstream& o, const PlotTrack& tr, const std::vector<Scale>& scales,
                  double x0) {
    bool one_scale = true;
    for (const Scale& sc : scales)
        one_scale = one_scale && sc.left == scales[0].left && sc.right == scales[0].right &&
                    sc.log == scales[0].log;
    double ly = 70;
    for (std::size_t k = 0; k < tr.curves.size(); ++k) {
        const PlotCurve& c = tr.curves[k];
        if (one_scale && k > 0) break;
        const bool shared = one_scale;
        const std::string colour = tr.curves.size() > 1 && !shared ? esc(c.colour) : "#000000";
        o << "<g class=\"scale\" fill=\"" << colour << "\">"
          << "<text class=\"scale-left\" x=\"" << num(x0) << "\" y=\"" << num(ly) << "\">"
          << label_number(scales[k].left) << "</text>"
          << "<text class=\"scale-unit\" x=\"" << num(x0 + kTrackWidth / 2) << "\" y=\"" << num(ly)
          << "\" text-anchor=\"middle\">"
          << esc(tr.curves.size() > 1 && !shared ? c.label + (c.unit.empty() ? "" : " " + c.unit)
                                                 : c.unit)
          << (scales[k].log ? " (log)" : "") << "</text>"
          << "<text class=\"scale-right\" x=\"" << num(x0 + kTrackWidth) << "\" y=\"" << num(ly)
          << "\" text-anchor=\"end\">" << label_number(scales[k].right) << "</text></g>\n";
        ly += 16;
    }
    return ly;
}

// The shaded band where the track's first curve lies below its threshold:
// runs of consecutive samples, one rectangle each, runs less than a pixel
// apart merged; the threshold line and the band's legend at ly. Returns
// the baseline of the next header line.
double put_shading(std::ostringstream& o, const Plot& plot, const PlotTrack& tr, const Scale& scale,
                   double x0, const Frame& f, double ly) {
    const std::vector<double>& v = tr.curves[0].values;
    const std::size_t n = std::min(v.size(), plot.depth.size());
    std::vector<std::pair<double, double>> bands;
    std::size_t i = 0;
    while (i < n) {
        if (!(v[i] < tr.threshold) || !std::isfinite(plot.depth[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < n && v[j + 1] < tr.threshold && std::isfinite(plot.depth[j + 1])) ++j;
        double ya = f.y(plot.depth[i]);
        double yb = f.y(plot.depth[j]);
        if (ya > yb) std::swap(ya, yb);
        if (!bands.empty() && ya <= bands.back().second + 1 && yb >= bands.back().first - 1) {
            bands.back().first = std::min(bands.back().first, ya);
            bands.back().second = std::max(bands.back().second, yb);
        } else {
            bands.push_back({ya, yb});
        }
        i = j + 1;
    }
    for (const auto& b : bands)
        o << "<rect class=\"low-coverage\" x=\"" << num(x0) << "\" y=\"" << num(b.first)
          << "\" width=\"" << num(kTrackWidth) << "\" height=\""
          << num(std::max(b.second - b.first, 1.0)) << "\" fill=\"#f4c7c3\"/>\n";
    const double xt = scale.x(tr.threshold, x0);
    if (std::isfinite(xt))
        o << "<line x1=\"" << num(xt) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(xt)
          << "\" y2=\"" << num(kTop + kPlotHeight)
          << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>\n";
    o << "<rect x=\"" << num(x0) << "\" y=\"" << num(ly - 9)
      << "\" width=\"14\" height=\"10\" fill=\"#f4c7c3\"/>\n"
      << "<text class=\"legend\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
      << esc(tr.shade_label) << "</text>\n";
    return ly + 16;
}

// Scale divisions inside the track: fifths of a linear scale, each power
// of ten of a logarithmic one; then the track's frame.
void put_divisions(std::ostringstream& o, const Scale& s0, double x0) {
    o << "<g class=\"divisions\" stroke=\"#e4e4e4\" stroke-width=\"0.8\">";
    auto line = [&](double x) {
        o << "<line x1=\"" << num(x) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(x)
          << "\" y2=\"" << num(kTop + kPlotHeight) << "\"/>";
    };
    if (s0.log) {
        for (double p = std::ceil(std::log10(std::min(s0.left, s0.right)));
             p <= std::log10(std::max(s0.left, s0.right)) + 1e-9; p += 1)
            line(s0.x(std::pow(10.0, p), x0));
    } else {
        for (int k = 1; k < 5; ++k) line(x0 + kTrackWidth * k / 5);
    }
    o << "</g>\n";
    o << "<rect x=\"" << num(x0) << "\" y=\"" << num(kTop) << "\" width=\"" << num(kTrackWidth)
      << "\" height=\"" << num(kPlotHeight) << "\" fill=\"none\" stroke=\"#333333\"/>\n";
}

void put_track(std::ostringstream& o, const Plot& plot, std::size_t t, const Frame& f) {
    const PlotTrack& tr = plot.tracks[t];
    const double x0 = kLeft + t * (kTrackWidth + kGap);
    const std::vector<Scale> scales = resolve(tr);
    o << "<g class=\"track\" id=\"track-" << t << "\">\n"
      << "<clipPath id=\"clip-" << t << "\"><rect x=\"" << num(x0) << "\" y=\"" << num(kTop)
      << "\" width=\"" << num(kTrackWidth) << "\" height=\"" << num(kPlotHeight)
      << "\"/></clipPath>\n"
      << "<text class=\"track-title\" x=\"" << num(x0 + kTrackWidth / 2)
      << "\" y=\"52\" text-anchor=\"middle\" font-weight=\"bold\">" << esc(tr.title) << "</text>\n";
    double ly = put_scales(o, tr, scales, x0);
    if (tr.shade_below && !tr.curves.empty()) ly = put_shading(o, plot, tr, scales[0], x0, f, ly);
    put_divisions(o, scales.empty() ? Scale{0, 1, false} : scales[0], x0);
    bool backup = false;
    for (std::size_t k = 0; k < tr.curves.size(); ++k) {
        const PlotCurve& c = tr.curves[k];
        if (tr.legend) {
            o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(x0 + 14)
              << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << esc(c.colour)
              << "\" stroke-width=\"2\"/>\n"
              << "<text class=\"legend\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
              << esc(c.label) << "</text>\n";
            ly += 16;
        }
        o << "<g clip-path=\"url(#clip-" << t << ")\">\n";
        put_curve(o, c, scales[k], x0, plot.depth, f.dmin, f.dmax);
        o << "</g>\n";
        backup = backup || wraps(c, scales[k]);
    }
    if (backup) {
        o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(x0 + 14)
          << "\" y2=\"" << num(ly - 4) << "\" stroke=\"#555555\" stroke-dasharray=\"5 3\"/>\n"
          << "<text class=\"backup-note\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly)
          << "\">off scale: wrapped, dashed</text>\n";
    }
    o << "</g>\n";
}

}  // namespace

std::string render_svg(const Plot& plot) {
    const Frame f = frame_of(plot);
    std::ostringstream o;
    put_header(o, plot, f);
    put_depth_axis(o, plot, f);
    for (std::size_t t = 0; t < plot.tracks.size(); ++t) put_track(o, plot, t, f);
    o << "</svg>\n";
    return o.str();
}

std::string render_width_chart(const WidthChart& s) {
    const std::string& title = s.title;
    const std::string& unit = s.unit;
    // Sizes in SVG user units (pixels).
    const double W = 760, H = 470, left = 80, right = 80, top = 70, bottom = 70;
    const double pw = W - left - right, ph = H - top - bottom;
    // The refinement's widths fall between the grid's: the lines join the
    // points by increasing sigma.
    std::vector<std::size_t> order(s.points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return s.points[a].sigma < s.points[b].sigma;
    });

    double smin = INFINITY, smax = -INFINITY, rmin = INFINITY, rmax = -INFINITY;
    for (const WidthPoint& w : s.points) {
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
      << "font-size=\"15\">" << esc(title) << "</text>\n"
      << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"#444\"/>\n";

    // Log axis: every 1, 2 and 5 of each decade inside the range, labelled.
    for (int d = static_cast<int>(std::floor(l0)); d <= static_cast<int>(std::ceil(l1)); ++d)
        for (double f : {1.0, 2.0, 5.0}) {
            const double v = f * std::pow(10.0, d);
            if (v < smin * (1 - 1e-9) || v > smax * (1 + 1e-9)) continue;
            const double x = X(v);
            o << "<line x1=\"" << format_number("%.1f", x) << "\" y1=\"" << top << "\" x2=\""
              << format_number("%.1f", x) << "\" y2=\"" << top + ph << "\" stroke=\""
              << (f == 1.0 ? "#bbb" : "#e4e4e4") << "\"/>\n"
              << "<text class=\"x-tick\" x=\"" << format_number("%.1f", x) << "\" y=\""
              << top + ph + 16 << "\" text-anchor=\"middle\">" << format_number("%g", v)
              << "</text>\n";
        }
    for (double r = r0; r <= r1 + rstep * 1e-9; r += rstep) {
        const double y = Yr(r);
        o << "<line x1=\"" << left << "\" y1=\"" << format_number("%.1f", y) << "\" x2=\""
          << left + pw << "\" y2=\"" << format_number("%.1f", y) << "\" stroke=\"#eee\"/>\n"
          << "<text class=\"y-tick\" x=\"" << left - 6 << "\" y=\"" << format_number("%.1f", y + 4)
          << "\" text-anchor=\"end\">" << format_number("%.4g", r) << "</text>\n";
    }
    for (int k = 0; k <= 4; ++k) {
        const double y = Yc(k / 4.0);
        o << "<text class=\"y2-tick\" x=\"" << left + pw + 6 << "\" y=\""
          << format_number("%.1f", y + 4) << "\" fill=\"#2a7d2e\">" << 25 * k << "%</text>\n";
    }
    o << "<text class=\"axis\" x=\"" << left + pw / 2 << "\" y=\"" << H - 24
      << "\" text-anchor=\"middle\">kernel width sigma (normalized units, log scale)</text>\n"
      << "<text class=\"axis\" transform=\"translate(20," << top + ph / 2
      << ") rotate(-90)\" text-anchor=\"middle\">cross-validated RMS error"
      << esc(unit.empty() ? "" : " (" + unit + ")") << "</text>\n"
      << "<text class=\"axis\" transform=\"translate(" << W - 18 << "," << top + ph / 2
      << ") rotate(90)\" text-anchor=\"middle\" fill=\"#2a7d2e\">coverage (rows predicted)"
      << "</text>\n";

    auto polyline = [&](const char* cls, const char* colour, const char* dash, auto y) {
        o << "<polyline class=\"" << cls << "\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"2\"" << dash << " points=\"";
        for (std::size_t i : order)
            if (std::isfinite(y(s.points[i])))
                o << format_number("%.1f", X(s.points[i].sigma)) << ","
                  << format_number("%.1f", y(s.points[i])) << " ";
        o << "\"/>\n";
    };
    polyline("coverage", "#2a7d2e", " stroke-dasharray=\"6 4\"",
             [&](const WidthPoint& w) { return Yc(w.coverage); });
    polyline("rms", "#1f4e9c", "", [&](const WidthPoint& w) { return Yr(w.rms); });
    for (const WidthPoint& w : s.points)
        if (std::isfinite(w.rms))
            o << "<circle class=\"point\" cx=\"" << format_number("%.1f", X(w.sigma)) << "\" cy=\""
              << format_number("%.1f", Yr(w.rms)) << "\" r=\"3\" fill=\"#1f4e9c\"/>\n";

    if (std::isfinite(s.chosen_sigma) && s.chosen_sigma > 0) {
        const double x = X(s.chosen_sigma);
        o << "<line class=\"chosen\" x1=\"" << format_number("%.1f", x) << "\" y1=\"" << top
          << "\" x2=\"" << format_number("%.1f", x) << "\" y2=\"" << top + ph
          << "\" stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n"
          << "<circle class=\"chosen\" cx=\"" << format_number("%.1f", x) << "\" cy=\""
          << format_number("%.1f", Yr(s.chosen_rms))
          << "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" "
          << "stroke-width=\"2\"/>\n"
          << "<text class=\"chosen\" x=\"" << format_number("%.1f", x + 6) << "\" y=\"" << top + 16
          << "\" fill=\"#d62728\">chosen sigma " << format_number("%.4g", s.chosen_sigma)
          << "</text>\n";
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

// Depth and every curve go through the same mask, which keeps them paired by index. Rows beyond
// the end of keep are dropped.
void keep_rows(Plot& plot, const std::vector<bool>& keep) {
    auto filter = [&](std::vector<double>& v) {
        // Kept values move forward in place. o never passes i, so no value is overwritten before
        // it has been read: 1, 2, 3 with the second row dropped becomes 1, 3.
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
