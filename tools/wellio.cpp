/*
 * Works out which form a well argument stands for, from its spelling and then from what is on
 * disk, and reads or writes the well in that form. On input, load_well sends the argument either
 * to the LAS reader or to the loader of an info and curves pair, and both fill a LasFile, so later
 * code sees one shape. On output, output_form accepts or refuses the argument, and well_writers
 * turns it into one callback per file to write. The callbacks put the text into whatever TextSink
 * they are handed.
 */
#include "wellio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <tessel/tessel.h>
#include <tessel/well/text_files.h>

#include "errors.h"
#include "progress.h"
#include "resources.h"

namespace tessel_cli {

using Ostrin::Algorithm::Tessel::CWell;

namespace {

// The length test must come first: for "W1" and ".las" the subtraction 2 - 4 would wrap round, and
// substr would throw.
bool ends_with(const std::string& argument, const char* extension) {
    const std::size_t n = std::strlen(extension);
    return argument.size() >= n && iequals(argument.substr(argument.size() - n), extension);
}

}  // namespace

// The spelling is tested before the disk, so a .las file that does not exist yet is already LAS.
// Csv is not among the answers; output_form handles that case itself.
WellForm form_of(const std::string& argument) {
    if (argument == "-") return WellForm::Las;  // standard output
    if (ends_with(argument, ".las")) return WellForm::Las;
    struct stat st;
    // A prefix such as data/W1 usually names no file itself, only the start of data/W1_info.txt,
    // so a path that cannot be found is taken for a prefix.
    if (::stat(argument.c_str(), &st) != 0) return WellForm::InfoCurves;
    // A FIFO or a device is one stream: only LAS fits in it, and a prefix
    // would make files beside it (/dev/null_info.txt).
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return WellForm::Las;
    // A LAS file saved without its extension is still LAS: an existing file
    // that reads as one is taken for one, whatever its name.
    if (S_ISREG(st.st_mode) && tessel::well::looks_like_las(argument)) return WellForm::Las;
    return WellForm::InfoCurves;
}

// Sets form on every path, even when it returns false; error is written only on refusal.
bool output_form(const std::string& argument, WellForm& form, std::string& error) {
    // Tested ahead of form_of, which would take a new W1.csv for a prefix, and the extension check
    // below would then refuse it.
    if (ends_with(argument, ".csv")) {
        form = WellForm::Csv;
        return true;
    }
    form = form_of(argument);
    if (form == WellForm::Las) return true;
    std::string folder;
    std::string name;
    split_prefix(argument, folder, name);
    // A dot past the first character of the last name is an extension (a
    // leading dot only hides the file).
    const std::size_t dot = name.rfind('.');
    // Only the last name counts: out.d/W1 passes, while out/W1.txt has its dot at position 2 and
    // is refused as a .txt file.
    if (dot != std::string::npos && dot > 0) {
        error = argument +
                ": an output well is a .las file, a .csv file or a folder/prefix "
                "without an extension (e.g. out/W1 for out/W1_info.txt and "
                "out/W1_curves.txt), not a " +
                name.substr(dot) + " file";
        return false;
    }
    return true;
}

// The folder keeps its slash, so folder + name gives the argument back: data/W1 splits into
// "data/" and "W1", and "data/" leaves the name empty. The outputs must be different strings from
// argument, which is still read after folder is changed.
void split_prefix(const std::string& argument, std::string& folder, std::string& name) {
    const std::size_t slash = argument.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = argument;
    } else {
        folder = argument.substr(0, slash + 1);
        name = argument.substr(slash + 1);
    }
}

namespace {

// Fills las only once every check has passed; on false it is left as the caller gave it.
bool load_info_curves(const std::string& argument, LasFile& las, std::string& error,
                      Ostrin::IAbsProgressEvents_AutoTime* progress) {
    std::string folder;
    std::string name;
    split_prefix(argument, folder, name);
    if (name.empty()) {
        error = argument + ": a well prefix needs a name after the folder (e.g. data/W1)";
        return false;
    }
    const std::string info_path = folder + name + "_info.txt";
    const std::string curves_path = folder + name + "_curves.txt";
    // The loader allocates what the info file declares; a count the curves
    // file cannot hold (each line takes at least its LF) is a damaged pair,
    // and one that cannot fit in memory is refused before it is tried.
    unsigned long long r = 0;
    unsigned long long k = 0;
    // If the info file cannot be opened, both counts stay 0, which skips the memory check below
    // and leaves the failure to the loader's status.
    if (std::FILE* f = std::fopen(info_path.c_str(), "rb")) {
        const int got = std::fscanf(f, "%llu %llu", &r, &k);
        std::fclose(f);
        // The loader would report these as a bad curves file.
        if (got != 2) {
            // EOF means the file ended before any count; 0 or 1 means that something else, or
            // nothing, stood where a count belongs.
            error = info_path + (got == EOF ? ": is empty" : ": does not start with two counts") +
                    "; an info file holds the sample count, the curve count and the curve "
                    "names (e.g. '5821 3 DEPT GR DT')";
            return false;
        }
        if (r == 0 || k == 0) {
            error = info_path + ": declares " + std::to_string(r) + " samples and " +
                    std::to_string(k) + " curves; a well needs at least one of each";
            return false;
        }
    }
    if (std::uint64_t bytes = 0; !tessel::well::holds_rows(curves_path, r, bytes)) {
        error = info_path + ": declares " + std::to_string(r) + " samples, more lines than " +
                curves_path + " (" + std::to_string(bytes) + " bytes) can hold";
        return false;
    }
    if (r > 0 && k > 0) {
        const MemoryBudget budget = memory_budget();
        const std::uint64_t need = matrix_bytes(r, k);
        // An unknown budget refuses nothing.
        if (budget.known && need > budget.bytes) {
            error = info_path + ": " + std::to_string(r) + " x " + std::to_string(k) +
                    " values need about " + human_bytes(need) + ", but " + budget.source +
                    " leaves about " + human_bytes(budget.bytes);
            return false;
        }
    }
    // Counted from the file itself, because the loaded matrix has the declared number of rows and
    // so cannot show that lines were missing.
    const std::uint64_t lines = tessel::well::count_lines(curves_path);
    CWell w;
    w.set_folder(folder);
    w.curves.SetCallBack(progress);
    w.load_curve(name);
    // The names array and the rows are the host's to release, on every path.
    struct Release {
        // Declared after w, so it is destroyed first and zap runs while w still exists.
        CWell& w;
        ~Release() { w.zap(); }
    } release{w};
    const int status = w.GetErrorCode();
    if (status != 0) {
        const std::string info = folder + name + "_info.txt";
        const std::string curves = folder + name + "_curves.txt";
        if (status == Ostrin::Algorithm::kLoadOpen)
            error = info + ": cannot open the info file; " + describe_status(status);
        else
            error = curves + ": cannot read " + std::to_string(w.sample_count) + " x " +
                    std::to_string(w.curve_count) + " values; " + describe_status(status);
        return false;
    }
    // The signed tests come first: a count of -1 cast to unsigned would be a huge number. Past
    // this point the matrix size and the declared counts agree, which the loops below rely on.
    if (w.curve_count <= 0 || w.sample_count <= 0 || w.curves.M() != unsigned(w.sample_count) ||
        w.curves.N() != unsigned(w.curve_count)) {
        error = folder + name + "_info.txt: no samples or no curves";
        return false;
    }
    las = LasFile();
    // A short file still loads, with a warning: 97 lines for 100 declared samples reports the last
    // 3 as missing.
    if (lines < static_cast<std::size_t>(w.sample_count))
        las.warnings.push_back(curves_path + ": " + std::to_string(lines) + " lines where " +
                               folder + name + "_info.txt declares " +
                               std::to_string(w.sample_count) + " samples; the last " +
                               std::to_string(static_cast<std::size_t>(w.sample_count) - lines) +
                               " samples are missing");
    las.well.push_back({"WELL", "", name, "Well Name"});
    const unsigned m = w.curves.M();
    const unsigned n = w.curves.N();
    for (unsigned j = 0; j < n; ++j) {
        // The info file carries names only, so the unit stays empty.
        las.curves.push_back({w.curve_names[j], "", "", ""});
        // The matrix has a row per sample while LasFile keeps a column per curve, so each curve is
        // gathered down the rows.
        std::vector<double> col(m);
        for (unsigned i = 0; i < m; ++i) col[i] = w.curves.element(i, j);
        las.columns.push_back(std::move(col));
    }
    return true;
}

}  // namespace

// The interrupt flag reaches only the LAS reader, and progress only the pair loader.
bool load_well(const std::string& argument, LasFile& well, std::string& error,
               Ostrin::IAbsProgressEvents_AutoTime* progress) {
    if (form_of(argument) == WellForm::Las)
        return read_las(argument, well, error, &interrupt_flag());
    return load_info_curves(argument, well, error, progress);
}

// Gives the layout load_info_curves expects, the two counts first, as in "5821 3 DEPT GR DT".
// Units are not written.
std::string format_info(const LasFile& well) {
    std::string s = std::to_string(well.record_count()) + " " + std::to_string(well.curves.size());
    for (const LasItem& c : well.curves) s += " " + c.mnemonic;
    return s + "\r\n";
}

// Every column must hold at least record_count() values, as the index is not checked. NaN goes
// through shortest_decimal like any other value, unlike in write_csv.
bool write_curves(const LasFile& well, TextSink& sink) {
    TextOut out(sink);
    const std::size_t r = well.record_count();
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < well.columns.size(); ++j) {
            if (j > 0) out += '\t';
            out += shortest_decimal(well.columns[j][i]);
        }
        out += "\r\n";
        if (!out.line_done()) return false;
    }
    return out.finish();
}

std::string format_curves(const LasFile& well) {
    StringSink s;
    write_curves(well, s);
    // A member of a local is not moved by a plain return, so std::move spares a copy of the whole
    // text.
    return std::move(s.text);
}

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end, its
// quotes doubled (RFC 4180).
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) {
        // The extra quote goes in before the original one: GR "A" becomes "GR ""A""".
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

bool write_csv(const LasFile& well, TextSink& sink) {
    TextOut out(sink);
    for (std::size_t j = 0; j < well.curves.size(); ++j) {
        const LasItem& c = well.curves[j];
        if (j > 0) out += ',';
        // Name and unit are joined before quoting, so a comma in either one quotes the whole
        // field, and GR in gAPI reads GR (gAPI).
        out += csv_field(c.unit.empty() ? c.mnemonic : c.mnemonic + " (" + c.unit + ")");
    }
    out += "\r\n";
    const std::size_t r = well.record_count();
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < well.columns.size(); ++j) {
            if (j > 0) out += ',';
            const double x = well.columns[j][i];
            // The comma is already out, so a missing value leaves an empty field and later columns
            // keep their place, as in 1500,,2.4.
            if (!std::isnan(x)) out += shortest_decimal(x);
        }
        out += "\r\n";
        if (!out.line_done()) return false;
    }
    return out.finish();
}

// The callbacks hold well by reference, so it must outlive them. The error text is dropped here: a
// refused argument still gets writers for a prefix, so callers check with output_form first.
std::vector<WellWriter> well_writers(const std::string& argument, const LasFile& well) {
    WellForm form = WellForm::Las;
    std::string unused;
    output_form(argument, form, unused);
    if (form == WellForm::Las)
        return {{argument, [&well](TextSink& s) { return write_las(well, s); }}};
    if (form == WellForm::Csv)
        return {{argument, [&well](TextSink& s) { return write_csv(well, s); }}};
    return {{argument + "_info.txt",
             [&well](TextSink& s) {
                 const std::string t = format_info(well);
                 return s.put(t.data(), t.size());
             }},
            {argument + "_curves.txt", [&well](TextSink& s) { return write_curves(well, s); }}};
}

}  // namespace tessel_cli
