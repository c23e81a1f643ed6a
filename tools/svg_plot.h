// The tool's charts as standalone SVG files: the well-log plot and the
// score curve of the width search. Every chart is written here, through
// one XML escaper, so all of them treat names alike.
//
// The well-log plot:
// Depth runs downwards on the left axis, its top and bottom depths
// labelled; each track is a column with scale divisions inside it. A track
// overlays one or more curves, each on its own horizontal scale (left and
// right ends, either way round, linear or logarithmic), printed at the top
// in the curve's colour; a curve without a scale of its own shares the
// data range of the track's other such curves. A track may shade the depths
// where its first curve falls below a threshold (the low-coverage band of a
// density run). NaN breaks a curve: gaps stay gaps. A value off its scale
// is drawn on a backup scale, as log plots do: it re-enters from the other
// edge, shifted by whole scale widths (decades on a logarithmic scale), as
// a dashed line, and the track's header says so; no value is dropped.
//
// Curves are thinned to about two points per pixel row (the extremes of
// each row, in depth order), so a long well gives a small file that still
// shows every spike.
#ifndef TESSEL_TOOLS_SVG_PLOT_H
#define TESSEL_TOOLS_SVG_PLOT_H

#include <limits>
#include <string>
#include <vector>

namespace tessel_cli {

struct PlotCurve {
    std::string label;
    std::string colour;          // any SVG colour
    std::vector<double> values;  // one per depth sample, NaN for missing
    std::string unit;            // shown with the scale, may be empty
    // Values at the track's left and right edges (right < left reads
    // reversed); NaN: the data range.
    double left = std::numeric_limits<double>::quiet_NaN();
    double right = std::numeric_limits<double>::quiet_NaN();
    bool log = false;  // logarithmic scale (values <= 0 are gaps)
};

struct PlotTrack {
    std::string title;  // shown above the track, e.g. "GR"
    std::vector<PlotCurve> curves;
    bool shade_below = false;  // shade where curves[0] < threshold
    double threshold = 0;
    std::string shade_label;  // legend text of the shaded band
    bool legend = false;      // a legend line per curve
};

struct Plot {
    std::string title;        // e.g. "L07-05: DT predicted from L07-04"
    std::string depth_label;  // e.g. "DEPT"
    std::string depth_unit;   // e.g. "M"
    std::vector<double> depth;
    std::vector<PlotTrack> tracks;
};

// The standard scale of a log curve, recognised by its family (any of the
// family's mnemonics) and a unit the family converts from (any spelling):
// gamma ray 0 to 150 gAPI; bulk density 1.95 to 2.95 g/cm3; density
// correction -0.25 to 0.25 g/cm3; neutron porosity 0.45 to -0.15 v/v
// reversed; compressional slowness 140 to 40 us/ft and shear slowness 340
// to 40 us/ft, reversed; photoelectric factor 0 to 10 b/e; caliper 6 to 16
// in; resistivities logarithmic from 0.2 to 2000 ohm.m. The ends are given
// in the curve's own unit (45 to -15 for a neutron in %). Anything else (a
// curve without a unit, or in a unit of another kind, or SP) keeps the data
// range. Returns "GR", "RHOB", "NPHI", "DT", "RES", another family's name,
// or "" (no standard scale).
std::string apply_standard_scale(PlotCurve& c, const std::string& mnemonic,
                                 const std::string& unit);

// One track per curve (blue) on its standard scale, except that a bulk
// density and a neutron porosity share one track, so their crossover reads.
struct LogCurve {
    std::string mnemonic;
    std::string unit;
    const std::vector<double>* values;
};
std::vector<PlotTrack> log_tracks(const std::vector<LogCurve>& curves);

// Keeps the depth samples i of plot (its depth and every curve) where
// keep[i]: a depth window.
void keep_rows(Plot& plot, const std::vector<bool>& keep);

// The SVG text of plot. Every text is XML-escaped, and bytes that are not
// valid UTF-8 (a Latin-1 well name) are read as Latin-1, so the file stays
// well-formed.
std::string render_svg(const Plot& plot);

// The score curve of a kernel-width search as a chart: RMS error and
// coverage against sigma on a log axis, the chosen width marked. points
// are in the order tried; the lines join them by increasing sigma.
struct WidthPoint {
    double sigma;
    double rms;       // NaN or infinite: no point drawn
    double coverage;  // share of the rows predicted, 0 to 1
};
struct WidthChart {
    std::string title;
    std::string unit;  // the target's, for the RMS axis
    std::vector<WidthPoint> points;
    double chosen_sigma = 0;  // not finite or not above 0: no mark
    double chosen_rms = 0;
};
std::string render_width_chart(const WidthChart& chart);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_SVG_PLOT_H
