// Well-log plot as a standalone SVG file.
//
// Depth runs downwards on the left axis; each track is a column with its
// own horizontal scale (minimum and maximum of its curves, printed at the
// top with the unit). A track may overlay several curves, each in its own
// colour with a legend entry, and may shade the depths where its first
// curve falls below a threshold (the low-coverage band of a density run).
// NaN breaks a curve: gaps stay gaps.
#ifndef TESSEL_TOOLS_SVG_PLOT_H
#define TESSEL_TOOLS_SVG_PLOT_H

#include <string>
#include <vector>

namespace tessel_cli {

struct PlotCurve {
    std::string label;
    std::string colour;           // any SVG colour
    std::vector<double> values;   // one per depth sample, NaN for missing
};

struct PlotTrack {
    std::string title;            // shown above the track, e.g. "GR"
    std::string unit;             // shown with the scale, may be empty
    std::vector<PlotCurve> curves;
    bool shade_below = false;     // shade where curves[0] < threshold
    double threshold = 0;
    std::string shade_label;      // legend text of the shaded band
};

struct Plot {
    std::string title;            // e.g. "L07-05: DT predicted from L07-04"
    std::string depth_label;      // e.g. "DEPT"
    std::string depth_unit;       // e.g. "M"
    std::vector<double> depth;
    std::vector<PlotTrack> tracks;
};

// Keeps the depth samples i of plot (its depth and every curve) where
// keep[i]: a depth window.
void keep_rows(Plot& plot, const std::vector<bool>& keep);

// The SVG text of plot. Every text is XML-escaped.
std::string render_svg(const Plot& plot);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_SVG_PLOT_H
