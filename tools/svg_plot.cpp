/*
 * Draws well curves against depth as an SVG document returned in a string, with tracks side by
 * side on one depth axis. log_tracks() turns a list of curves into tracks, taking customary scales
 * from apply_standard_scale() and putting a density and a neutron curve together. render_svg()
 * then lays out the page, asks resolve() for the scale of each curve and has put_curve() thin the
 * samples into polylines. A NaN left or right end marks a curve without a scale of its own. Depths
 * and curve values are paired by index throughout, so rows must be dropped with keep_rows(),
 * before rendering.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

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

// Coordinates are written to a tenth of a pixel.
std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
}

std::string label_number(double x) {
    char buf[32];
    // Negative zero compares equal to 0 and is replaced, or a tick there would read "-0". Rounding
    // a small negative depth up to a multiple of the step can produce one.
    std::snprintf(buf, sizeof buf, "%.4g", x == 0 ? 0.0 : x);
    return buf;
}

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

std::string upper(std::string s) {
    // toupper is undefined for negative arguments, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Searching backwards from position 0 tests the start of the string alone.
bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The comparison is exact, so callers pass s already in upper case.
bool one_of(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// The scale a curve is drawn on, resolved: ends and the mapping to x.
struct Scale {
    // left may be larger than right: the scale then runs backwards, and the formula in x() needs
    // no special case for it.
    double left;
    double right;
    bool log;
    // Maps a value to its position in the track that starts at x0. On a logarithmic scale from 0.2
    // to 2000, the value 20 lies two decades into four, so it lands at x0 + 85. Values beyond the
    // ends land outside the track, where render_svg() clips them.
    double x(double v, double x0) const {
        if (log) {
            // NaN tells put_curve() to break the line at a value that has no logarithm.
            if (!(v > 0)) return NAN;
            return x0 + (std::log10(v) - std::log10(left)) /
                            (std::log10(right) - std::log10(left)) * kTrackWidth;
        }
        return x0 + (v - left) / (right - left) * kTrackWidth;
    }
};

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

// One curve as polylines, thinned to the extreme values of each pixel row.
void put_curve(std::ostringstream& o, const PlotCurve& c, const Scale& sc, double x0,
               const std::vector<double>& depth, double dmin, double dmax) {
    // Samples beyond the shorter of the two arrays have no partner and are ignored.
    const std::size_t n = std::min(c.values.size(), depth.size());
    std::string points;
    std::size_t count = 0;
    // Ends the current polyline and starts an empty one; with no points gathered it writes
    // nothing.
    auto flush_line = [&]() {
        if (count > 0)
            o << "<polyline class=\"curve\" fill=\"none\" stroke=\"" << esc(c.colour)
              << "\" stroke-width=\"1\" points=\"" << points << "\"/>\n";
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
    // row and the values below it mean something only while open is true.
    long row = 0;
    double lx = 0, ly = 0, hx = 0, hy = 0;
    // The sample indices of the two extremes, which tell close_row() their order.
    std::size_t lo_at = 0, hi_at = 0;
    // A row whose samples lie at x = 10, 40 and 25 gives the points 10 and 40; the 25 between them
    // would be hidden by the line anyway. When both extremes are the same sample, one point is
    // enough.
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
        const double x = std::isfinite(c.values[i]) ? sc.x(c.values[i], x0) : NAN;
        // A missing value or depth breaks the line. The open row has to be closed before the
        // flush, or its points would end up in the polyline after the gap.
        if (!std::isfinite(x) || !std::isfinite(d)) {
            close_row();
            flush_line();
            continue;
        }
        // Needs dmax above dmin, which render_svg() ensures. It has to match y_of() there, so that
        // curves, grid and shading line up.
        const double y = kTop + (d - dmin) / (dmax - dmin) * kPlotHeight;
        const long r = static_cast<long>(std::floor(y));
        // Only consecutive samples share a row: if the depth leaves a row and comes back, a new
        // one is opened.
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
    // The last row is still open when the samples run out.
    close_row();
    flush_line();
}

}  // namespace

// Needs both a known mnemonic and a unit that fits it, and compares them in upper case. On a match
// it sets both ends and the log flag and returns the family name; otherwise it returns an empty
// string and leaves c untouched. log_tracks() relies on the names "RHOB" and "NPHI".
std::string apply_standard_scale(PlotCurve& c, const std::string& mnemonic,
                                 const std::string& unit) {
    const std::string m = upper(mnemonic);
    const std::string u = upper(unit);
    auto set = [&](double l, double r, bool log) {
        c.left = l;
        c.right = r;
        c.log = log;
    };
    if ((starts_with(m, "GR") || one_of(m, {"SGR", "CGR", "HSGR", "HCGR", "ECGR"})) &&
        (u == "GAPI" || u == "API")) {
        set(0, 150, false);
        return "GR";
    }
    if (one_of(m, {"RHOB", "RHOZ", "DEN", "ZDEN", "DENS", "RHOM", "HDEN"}) &&
        one_of(u, {"G/C3", "G/CC", "G/CM3", "GM/CC", "GR/CC"})) {
        set(1.95, 2.95, false);
        return "RHOB";
    }
    // The same scale is set in fractions or in percent according to the unit: 0.45 to -0.15 equals
    // 45 to -15. It runs backwards, with the larger value on the left. An unknown unit falls
    // through to the tests below.
    if (one_of(m, {"NPHI", "TNPH", "NPOR", "CNC", "NPHS", "NPHL", "CNCF", "NEU", "PHIN"})) {
        if (one_of(u, {"V/V", "FRAC", "DEC", "M3/M3", "CFCF", "FT3/FT3"})) {
            set(0.45, -0.15, false);
            return "NPHI";
        }
        if (one_of(u, {"PU", "%", "P.U.", "PERCENT"})) {
            set(45, -15, false);
            return "NPHI";
        }
    }
    if (one_of(m, {"DT", "DTC", "DTCO", "AC", "DT24", "DTLN", "DTL"}) &&
        one_of(u, {"US/F", "US/FT", "USEC/FT"})) {
        set(140, 40, false);
        return "DT";
    }
    // Prefixes such as "AT" match many unrelated names, so the name alone decides nothing; the
    // unit is tested as well.
    const bool res_name = one_of(m, {"RT",   "ILD",  "ILM",  "LLD",  "LLS",  "MSFL", "SFL",
                                     "SFLU", "RXO",  "RD",   "RS",   "RM",   "LL8",  "RLLD",
                                     "RLLS", "RILD", "RILM", "RDEP", "RMED", "RSHA"}) ||
                          starts_with(m, "AT") || starts_with(m, "RES") || starts_with(m, "HDRS") ||
                          starts_with(m, "HMRS");
    if (res_name && one_of(u, {"OHMM", "OHM.M", "OHM-M", "OHMS", "OHM"})) {
        set(0.2, 2000, true);
        return "RES";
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

// Elements are painted in the order they are written, so in each track the shading comes first,
// then the divisions and the frame, and the curves last. The vertical mapping is shared by all
// tracks; the horizontal one belongs to each curve.
std::string render_svg(const Plot& plot) {
    const std::size_t nt = plot.tracks.size();
    // The title sets the width when the tracks are too few to hold it (an
    // average glyph of a sans-serif face is about 0.6 of its size).
    const double title_width = 0.62 * kTitleSize * static_cast<double>(text_length(plot.title));
    // A title of 40 characters is estimated at 396.8 wide and asks for 426.8, while a single track
    // needs 292, so the title decides.
    const double width = std::max(kLeft + nt * (kTrackWidth + kGap) + 20, 10 + title_width + 20);
    const double height = kTop + kPlotHeight + kBottom;

    double dmin = INFINITY;
    double dmax = -INFINITY;
    finite_range(plot.depth, dmin, dmax, false);
    // False when no depth is finite; the range 0 to 1 then only keeps the arithmetic valid, and
    // its ends are not labelled.
    const bool have_depth = dmin <= dmax;
    if (!have_depth) {
        dmin = 0;
        dmax = 1;
    }
    // A single depth would otherwise make y_of() divide by zero.
    if (dmin == dmax) dmax = dmin + 1;
    auto y_of = [&](double d) { return kTop + (d - dmin) / (dmax - dmin) * kPlotHeight; };

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(width)
      << "\" height=\"" << num(height) << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << num(width) << "\" height=\"" << num(height)
      << "\" fill=\"white\"/>\n"
      << "<text class=\"title\" x=\"10\" y=\"24\" font-size=\"" << num(kTitleSize)
      << "\" font-weight=\"bold\">" << esc(plot.title) << "</text>\n";

    // Depth axis, its labelled ends and the grid lines shared by every track.
    const double right = kLeft + nt * (kTrackWidth + kGap) - kGap;
    const std::string depth_title = plot.depth_label +
                                    (plot.depth_unit.empty() ? "" : " (" + plot.depth_unit + ")");
    o << "<g class=\"depth-axis\">\n"
      << "<text x=\"20\" y=\"" << num(kTop + kPlotHeight / 2) << "\" transform=\"rotate(-90 20 "
      << num(kTop + kPlotHeight / 2) << ")\" text-anchor=\"middle\">" << esc(depth_title)
      << "</text>\n";
    const double step = nice_step(dmax - dmin, 10);
    // Starts at the first multiple of the step inside the range: depths 1003 to 1398 have a step
    // of 50 and ticks from 1050 to 1350. The margin guards the last tick against rounding in the
    // repeated additions.
    for (double d = std::ceil(dmin / step) * step; d <= dmax + step * 1e-9; d += step) {
        const double y = y_of(d);
        // Ticks too close to the labelled ends would print over them.
        const bool near_end = y - kTop < 14 || kTop + kPlotHeight - y < 14;
        o << "<line x1=\"" << num(kLeft - 6) << "\" y1=\"" << num(y) << "\" x2=\"" << num(right)
          << "\" y2=\"" << num(y) << "\" stroke=\"#dddddd\" stroke-width=\"0.8\"/>\n";
        // Only the label is left out near an end; the grid line is drawn regardless.
        if (!near_end)
            o << "<text x=\"" << num(kLeft - 8) << "\" y=\"" << num(y + 4)
              << "\" text-anchor=\"end\">" << label_number(d) << "</text>\n";
    }
    if (have_depth) {
        char top[32], bottom[32];
        // Six digits rather than the four of label_number(), so an end such as 1234.5 is shown in
        // full.
        std::snprintf(top, sizeof top, "%.6g", dmin);
        std::snprintf(bottom, sizeof bottom, "%.6g", dmax);
        o << "<text class=\"depth-top\" x=\"" << num(kLeft - 8) << "\" y=\"" << num(kTop + 4)
          << "\" text-anchor=\"end\" font-weight=\"bold\">" << top << "</text>\n"
          << "<text class=\"depth-bottom\" x=\"" << num(kLeft - 8) << "\" y=\""
          << num(kTop + kPlotHeight + 4) << "\" text-anchor=\"end\" font-weight=\"bold\">" << bottom
          << "</text>\n";
    }
    o << "</g>\n";

    for (std::size_t t = 0; t < nt; ++t) {
        const PlotTrack& tr = plot.tracks[t];
        // Tracks start every 182 pixels: at 90, 272, 454 and so on.
        const double x0 = kLeft + t * (kTrackWidth + kGap);
        const std::vector<Scale> scales = resolve(tr);

        // The track number makes the clip path's id unique within the document; the curves below
        // refer to it.
        o << "<g class=\"track\" id=\"track-" << t << "\">\n"
          << "<clipPath id=\"clip-" << t << "\"><rect x=\"" << num(x0) << "\" y=\"" << num(kTop)
          << "\" width=\"" << num(kTrackWidth) << "\" height=\"" << num(kPlotHeight)
          << "\"/></clipPath>\n"
          << "<text class=\"track-title\" x=\"" << num(x0 + kTrackWidth / 2)
          << "\" y=\"52\" text-anchor=\"middle\" font-weight=\"bold\">" << esc(tr.title)
          << "</text>\n";

        // One scale line per distinct scale: in its curve's colour and
        // with its name when curves on other scales share the track.
        bool one_scale = true;
        // The ends are compared exactly. A track without curves has no scales, so the loop body
        // does not run and scales[0] is not read.
        for (const Scale& sc : scales)
            one_scale = one_scale && sc.left == scales[0].left && sc.right == scales[0].right &&
                        sc.log == scales[0].log;
        // The baseline of the next header line. Scale lines, the shading legend and the curve
        // legend all move it on, so their order here is their order on the page.
        double ly = 70;
        for (std::size_t k = 0; k < tr.curves.size(); ++k) {
            const PlotCurve& c = tr.curves[k];
            if (one_scale && k > 0) break;
            const bool shared = one_scale;
            // Colour ties a scale line to its curve, which is needed only when the track shows
            // more than one scale.
            const std::string colour = tr.curves.size() > 1 && !shared ? esc(c.colour) : "#000000";
            o << "<g class=\"scale\" fill=\"" << colour << "\">"
              << "<text class=\"scale-left\" x=\"" << num(x0) << "\" y=\"" << num(ly) << "\">"
              << label_number(scales[k].left) << "</text>"
              << "<text class=\"scale-unit\" x=\"" << num(x0 + kTrackWidth / 2) << "\" y=\""
              << num(ly) << "\" text-anchor=\"middle\">"
              << esc(tr.curves.size() > 1 && !shared
                         ? c.label + (c.unit.empty() ? "" : " " + c.unit)
                         : c.unit)
              << (scales[k].log ? " (log)" : "") << "</text>"
              << "<text class=\"scale-right\" x=\"" << num(x0 + kTrackWidth) << "\" y=\"" << num(ly)
              << "\" text-anchor=\"end\">" << label_number(scales[k].right) << "</text></g>\n";
            ly += 16;
        }

        if (tr.shade_below && !tr.curves.empty()) {
            // Runs of consecutive samples below the threshold, one rectangle
            // each, runs less than a pixel apart merged.
            const std::vector<double>& v = tr.curves[0].values;
            const std::size_t n = std::min(v.size(), plot.depth.size());
            std::vector<std::pair<double, double>> bands;
            std::size_t i = 0;
            while (i < n) {
                // A NaN value fails the comparison, so a missing sample is not shaded and ends a
                // run; a NaN threshold shades nothing.
                if (!(v[i] < tr.threshold) || !std::isfinite(plot.depth[i])) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                // Leaves j at the last sample of the run, so a run of one sample has j equal to i.
                while (j + 1 < n && v[j + 1] < tr.threshold && std::isfinite(plot.depth[j + 1]))
                    ++j;
                double ya = y_of(plot.depth[i]);
                double yb = y_of(plot.depth[j]);
                // Depths may decrease with the index, which puts the later sample higher on the
                // page.
                if (ya > yb) std::swap(ya, yb);
                // Compares with the last band alone, on both sides, so merging works for rising
                // and falling depths.
                if (!bands.empty() && ya <= bands.back().second + 1 &&
                    yb >= bands.back().first - 1) {
                    bands.back().first = std::min(bands.back().first, ya);
                    bands.back().second = std::max(bands.back().second, yb);
                } else {
                    bands.push_back({ya, yb});
                }
                i = j + 1;
            }
            // A run of one sample has no height, so each band is drawn at least one pixel high.
            for (const auto& b : bands)
                o << "<rect class=\"low-coverage\" x=\"" << num(x0) << "\" y=\"" << num(b.first)
                  << "\" width=\"" << num(kTrackWidth) << "\" height=\""
                  << num(std::max(b.second - b.first, 1.0)) << "\" fill=\"#f4c7c3\"/>\n";
            const double xt = scales[0].x(tr.threshold, x0);
            // The position is not finite when the threshold is not, or when it is zero or below on
            // a logarithmic scale.
            if (std::isfinite(xt))
                o << "<line x1=\"" << num(xt) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(xt)
                  << "\" y2=\"" << num(kTop + kPlotHeight)
                  << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>\n";
            o << "<rect x=\"" << num(x0) << "\" y=\"" << num(ly - 9)
              << "\" width=\"14\" height=\"10\" fill=\"#f4c7c3\"/>\n"
              << "<text class=\"legend\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
              << esc(tr.shade_label) << "</text>\n";
            ly += 16;
        }

        // Scale divisions inside the track: fifths of a linear scale, each
        // power of ten of a logarithmic one.
        const Scale& s0 = scales.empty() ? Scale{0, 1, false} : scales[0];
        o << "<g class=\"divisions\" stroke=\"#e4e4e4\" stroke-width=\"0.8\">";
        // The divisions follow the first curve's scale. From 0.2 to 2000 they fall at 1, 10, 100
        // and 1000; taking the smaller and larger end first makes a reversed scale work too.
        if (s0.log) {
            for (double p = std::ceil(std::log10(std::min(s0.left, s0.right)));
                 p <= std::log10(std::max(s0.left, s0.right)) + 1e-9; p += 1) {
                const double x = s0.x(std::pow(10.0, p), x0);
                o << "<line x1=\"" << num(x) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(x)
                  << "\" y2=\"" << num(kTop + kPlotHeight) << "\"/>";
            }
        } else {
            // Fifths fall at the same places whatever the ends are, 34 pixels apart; the frame
            // draws the two edges.
            for (int k = 1; k < 5; ++k) {
                const double x = x0 + kTrackWidth * k / 5;
                o << "<line x1=\"" << num(x) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(x)
                  << "\" y2=\"" << num(kTop + kPlotHeight) << "\"/>";
            }
        }
        o << "</g>\n";
        o << "<rect x=\"" << num(x0) << "\" y=\"" << num(kTop) << "\" width=\"" << num(kTrackWidth)
          << "\" height=\"" << num(kPlotHeight) << "\" fill=\"none\" stroke=\"#333333\"/>\n";

        for (std::size_t k = 0; k < tr.curves.size(); ++k) {
            const PlotCurve& c = tr.curves[k];
            if (tr.legend) {
                o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(ly - 4) << "\" x2=\""
                  << num(x0 + 14) << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << esc(c.colour)
                  << "\" stroke-width=\"2\"/>\n"
                  << "<text class=\"legend\" x=\"" << num(x0 + 18) << "\" y=\"" << num(ly) << "\">"
                  << esc(c.label) << "</text>\n";
                ly += 16;
            }
            // The clip path cuts off values outside the scale, which would otherwise run into the
            // neighbouring tracks.
            o << "<g clip-path=\"url(#clip-" << t << ")\">\n";
            put_curve(o, c, scales[k], x0, plot.depth, dmin, dmax);
            o << "</g>\n";
        }
        o << "</g>\n";
    }
    o << "</svg>\n";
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
