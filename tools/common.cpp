/*
 * Validates a run's options and paths, narrows wells to a depth interval and writes the results.
 * The checks and parsers keep no state between calls: they return false and leave the reason in an
 * error string, which the caller reports. A TOP:BASE text becomes a DepthInterval once, and
 * in_interval then turns it into a row mask, which select_depths applies to every column of a
 * well. Output paths are compared as files rather than as text, so links and different spellings
 * are caught. Writing differs from the checks: it reports its own failures and returns an exit
 * status.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "output.h"
#include "progress.h"
#include "startup.h"
#include "wellio.h"

namespace tessel_cli {

// The text is passed as an argument, not as the format, so a '%' in a path or option prints as it
// stands.
void report_error(const std::string& text) { std::fprintf(stderr, "tessel: %s\n", text.c_str()); }

void report_warning(const std::string& text) {
    std::fprintf(stderr, "tessel: warning: %s\n", text.c_str());
}

void report_warnings(const LasFile& w) {
    for (const std::string& text : w.warnings) report_warning(text);
}

bool check_sigma(double sigma, std::string& error) {
    // Written as !(sigma > 0) so that NaN, which fails every comparison, is refused here too.
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        error = "--sigma must be a number greater than 0, got " + shortest_decimal(sigma);
        return false;
    }
    // The smallest sigma whose 2 sigma^2, as the library computes it, is a
    // normal double.
    double smallest = std::sqrt(std::numeric_limits<double>::min() / 2);
    // The square root is rounded, so it may land on either side of the limit. This loop steps up
    // to a value that passes, and the next steps down while the neighbour below still passes,
    // leaving the exact smallest double to quote in the message.
    while (2 * smallest * smallest < std::numeric_limits<double>::min())
        smallest = std::nextafter(smallest, 1.0);
    while (2 * std::nextafter(smallest, 0.0) * std::nextafter(smallest, 0.0) >=
           std::numeric_limits<double>::min())
        smallest = std::nextafter(smallest, 0.0);
    // Must stay the same expression as in the loops above, or the quoted smallest value could
    // itself be refused.
    if (2 * sigma * sigma < std::numeric_limits<double>::min()) {
        error = "--sigma " + shortest_decimal(sigma) +
                " is too small: 2 sigma^2 underflows and every weight but an exact match's "
                "vanishes; the smallest usable value is " +
                shortest_decimal(smallest);
        return false;
    }
    return true;
}

std::string curve_list(const LasFile& w) {
    std::string s;
    for (const LasItem& c : w.curves) s += (s.empty() ? "" : ", ") + c.mnemonic;
    return s;
}

bool parse_curve_list(const std::string& text, std::vector<std::string>& names,
                      std::string& error) {
    names.clear();
    std::size_t b = 0;
    // Each pass takes one name. "GR, DT" gives b=0, e=2 for "GR", then b=3, e=6 for " DT", trimmed
    // to "DT", and e at the end of the text returns. An empty text or a trailing comma still makes
    // a pass with an empty name, so both are refused.
    while (true) {
        // find returns npos after the last comma; min turns that into the end of the text.
        const std::size_t e = std::min(text.find(',', b), text.size());
        std::string name = text.substr(b, e - b);
        const std::size_t f = name.find_first_not_of(" \t");
        name = f == std::string::npos ? "" : name.substr(f, name.find_last_not_of(" \t") - f + 1);
        if (name.empty()) {
            error = "--inputs '" + text + "' holds an empty curve name";
            return false;
        }
        for (const std::string& n : names)
            if (iequals(n, name)) {
                error = "--inputs '" + text + "' names " + name + " twice";
                return false;
            }
        names.push_back(name);
        if (e == text.size()) return true;
        b = e + 1;
    }
}

namespace {

// The files a well argument reads.
std::vector<std::string> well_files(const std::string& argument) {
    if (form_of(argument) == WellForm::Las) return {argument};
    // Any other form is a prefix for a pair of files: "W1" stands for W1_info.txt and
    // W1_curves.txt.
    return {argument + "_info.txt", argument + "_curves.txt"};
}

// The files a well argument of checked output_form writes.
std::vector<std::string> output_files(const std::string& argument, WellForm form) {
    if (form != WellForm::InfoCurves) return {argument};
    return well_files(argument);
}

// An existing regular file that its owner may not write: replacing it (a
// rename needs only the folder's permission) would undo that protection.
bool read_only(const std::string& path) {
    if (path == "-") return false;
    struct stat st;
    // A path that does not exist yet has nothing to protect, and devices such as /dev/null are not
    // replaced files, so neither counts as read-only.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The mode bits are tested as well as access, because access grants root writing even where no
    // write bit is set.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// A path with its last link followed and its folder made absolute, so that
// two spellings of one file compare equal before the file exists.
std::string resolved(const std::string& path) {
    const std::string target = link_target(path);
    const std::size_t slash = target.find_last_of('/');
    // The slash stays in the folder, so that a file directly under the root gets "/" and not an
    // empty path.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    char* real = ::realpath(folder.c_str(), nullptr);
    // The folder cannot be resolved, for example because it does not exist; the comparison then
    // falls back on the path as spelled.
    if (real == nullptr) return target;
    std::string r = std::string(real) + "/" + leaf;
    std::free(real);
    return r;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return a == b;
    struct stat sa, sb;
    // When both exist, device and inode decide, which also recognises hard links. If either is
    // missing, only the resolved paths can be compared.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

}  // namespace

bool check_outputs(const std::vector<std::string>& inputs, const std::string& out,
                   const std::string& plot, bool force, std::string& error) {
    std::vector<std::pair<std::string, std::string>> outputs;  // file, option
    if (!out.empty()) {
        WellForm form = WellForm::Las;
        if (!output_form(out, form, error)) return false;
        if (form == WellForm::InfoCurves) {
            std::string folder;
            std::string name;
            split_prefix(out, folder, name);
            if (name.empty()) {
                error = out + ": an output well needs a name after the folder (e.g. " + out + "W1)";
                return false;
            }
        }
        for (const std::string& f : output_files(out, form)) outputs.push_back({f, out});
    }
    if (!plot.empty()) outputs.push_back({plot, plot});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        struct stat st;
        if (outputs[i].first != "-" && ::stat(outputs[i].first.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            error = outputs[i].first + ": is a folder; an output needs a file name";
            return false;
        }
        // Each output is compared with those before it, so every pair is tested once. This and the
        // folder test come before the force exit: --force cannot make two outputs share a file.
        for (std::size_t j = 0; j < i; ++j)
            if (same_file(outputs[i].first, outputs[j].first)) {
                error = "--out " + out + " and --plot " + plot + " are one file (" +
                        outputs[i].first + ")";
                return false;
            }
        // --force waives just the two tests below, the read-only one and the one against the
        // inputs.
        if (force) continue;
        if (read_only(outputs[i].first)) {
            error = outputs[i].first + " is read-only (give --force to replace it)";
            return false;
        }
        for (const std::string& in : inputs)
            for (const std::string& f : well_files(in))
                if (outputs[i].first != "-" && same_file(outputs[i].first, f)) {
                    error = outputs[i].first + " is also an input; it would be overwritten "
                                               "(give --force to replace it)";
                    return false;
                }
    }
    return true;
}

bool parse_depth_interval(const std::string& option, const std::string& text, DepthInterval& d,
                          std::string& error) {
    // Resetting first means an empty text or a failed parse leaves given false, even if one end
    // was already stored.
    d = DepthInterval();
    if (text.empty()) return true;
    const std::size_t colon = text.find(':');
    // Exactly one colon is required; a second one is refused rather than read as part of BASE.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        error = option + " '" + text + "' is not TOP:BASE (e.g. 3600:3900, 3600: or :3900)";
        return false;
    }
    // Reads one side of the colon. An empty side becomes the infinity passed as open, so later
    // comparisons need no special case: "3600:" gives 3600 to +infinity.
    auto end = [&](const std::string& part, double open, double& x) {
        if (part.empty()) {
            x = open;
            return true;
        }
        return parse_las_number(part, x) && !std::isnan(x);
    };
    if (!end(text.substr(0, colon), -INFINITY, d.top) ||
        !end(text.substr(colon + 1), INFINITY, d.base)) {
        error = option + " '" + text + "': TOP and BASE must be numbers (or empty for an open end)";
        return false;
    }
    // Depth grows downwards, so TOP must be the smaller number. Equal ends are accepted and select
    // that single depth.
    if (d.top > d.base) {
        error = option + " '" + text + "': TOP lies below BASE";
        return false;
    }
    // Set only once both ends have passed. A lone ":" gets here too: it is a given interval open
    // at both ends, which still drops rows whose index is NaN.
    d.given = true;
    d.text = text;
    return true;
}

std::vector<bool> in_interval(const std::vector<double>& depth, const DepthInterval& d) {
    std::vector<bool> keep(depth.size(), true);
    if (!d.given) return keep;
    // A NaN index is in no interval.
    for (std::size_t i = 0; i < depth.size(); ++i)
        keep[i] = depth[i] >= d.top && depth[i] <= d.base;
    return keep;
}

bool select_depths(LasFile& w, const std::string& name, const std::string& option,
                   const DepthInterval& d, std::string& error) {
    if (!d.given || w.columns.empty()) return true;
    // The mask is computed before any column is touched, because the loop below compacts the index
    // column, columns[0], as well.
    const std::vector<bool> keep = in_interval(w.columns[0], d);
    std::size_t kept = 0;
    for (bool k : keep) kept += k ? 1 : 0;
    // Refused before anything is changed, so w still holds all its records.
    if (kept == 0) {
        // Starting from reversed infinities, lo stays above hi when the index holds no number,
        // which selects the "without numbers" wording.
        double lo = INFINITY, hi = -INFINITY;
        for (double x : w.columns[0])
            if (!std::isnan(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        error = "no sample of " + name + " lies in " + option + " " + d.text + " (its " +
                w.curves[0].mnemonic + " runs " +
                (lo <= hi ? shortest_decimal(lo) + " to " + shortest_decimal(hi)
                          : "without numbers") +
                (w.curves[0].unit.empty() ? "" : " " + w.curves[0].unit) + ")";
        return false;
    }
    // Compacts each column in place. o never passes i, so no value is overwritten before it is
    // read: a mask of 0, 1, 1, 0 over 10, 20, 30, 40 leaves 20, 30. Applying one mask to all
    // columns keeps their rows aligned; no column may be longer than the index.
    for (std::vector<double>& col : w.columns) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < col.size(); ++i)
            if (keep[i]) col[o++] = col[i];
        col.resize(o);
        col.shrink_to_fit();
    }
    return true;
}

void put_curve(LasFile& w, const LasItem& header, std::vector<double> values) {
    // curves and columns run in parallel, entry j of one describing entry j of the other, so both
    // are replaced or appended together. A replaced curve keeps its position but takes the new
    // header whole. The length of values is not checked here.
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
    // Both outputs are staged before the single commit, so a plot that fails to stage ends the run
    // before the well is committed.
    OutputSet outputs;
    std::string error;
    // A Ctrl-C while writing stops the writer; it is a cancellation, not a
    // failed write.
    auto failed = [&]() {
        if (interrupted()) return canceled();
        report_error(error);
        return kExitError;
    };
    if (!well_path.empty() && well != nullptr) {
        for (WellWriter& f : well_writers(well_path, *well))
            if (!outputs.stage(f.path, std::move(f.write), error)) return failed();
    }
    if (!plot_path.empty() && !outputs.stage(plot_path, plot_text, error)) return failed();
    // Last look before the commit. failed() tests the interrupt first, so this returns the
    // cancelled status and the empty error text is not printed.
    if (interrupted()) return failed();
    if (!outputs.commit(error)) return failed();
    return kExitOk;
}

}  // namespace tessel_cli
