// tessel: predict a well curve with GRNN, choose its kernel width, measure
// how well one well covers another, look at wells and convert between LAS
// and info/curves files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include <CLI/CLI.hpp>

#include <tessel/version.h>

#include "commands.h"
#include "progress.h"
#include "resources.h"


namespace {

// Appended to the help of the tool and of each subcommand, so how a well is named is described in
// one place. Where more text follows, the constant is wrapped in std::string first, since two char
// pointers cannot be joined with +.
const char* const kWellHelp =
    "A well is a LAS 2.0 file (*.las, or any file whose first line that is not a comment "
    "starts with ~V) or a folder and name prefix of an info/curves pair: "
    "data/W1 reads data/W1_info.txt and data/W1_curves.txt.";

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn a into b: the optimal string alignment distance.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] holds the distance between the first i characters of a and the first j of b. The
    // extra row and column stand for the empty prefix, so either string may be empty and the
    // answer is then the other's length.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Against an empty prefix the distance is the prefix's own length: i deletions down the first
    // column, j insertions along the first row. The main loop reads these cells, so they must be
    // filled first.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Each cell takes the cheapest of a deletion, an insertion and a match or
            // substitution, all from cells already filled because i and j both rise.
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order count as one edit, not two substitutions. For "inof"
            // and "info" the last cell is d[2][2] + 1 = 1, where the three plain moves would give
            // 2. The bounds on i and j keep the indexes i - 2 and j - 2 from wrapping below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The long option of app (or of the tool itself) closest to a misspelt
// one, "" when none is close: at most two edits, and fewer than half the
// name, so that a short word is not "corrected" into an unrelated option.
std::string closest_option(const CLI::App& app, const CLI::App& top, const std::string& given) {
    // A value joined to the option with '=' is cut off before comparing, or its length would count
    // as edits. Without '=' find returns npos and the whole argument is kept.
    const std::string word = given.substr(0, given.find('='));
    std::string best;
    // One more than the largest distance accepted: the test below is strict, so the first
    // candidate must be at most 2 away.
    std::size_t best_d = 3;
    // The subcommand's options come first, and a later one must be strictly closer to replace the
    // best, so on a tie the subcommand's option wins. With no subcommand named, app and top are
    // the same object, and the second pass changes nothing.
    for (const CLI::App* a : {&app, &top})
        for (const CLI::Option* opt : a->get_options())
            for (const std::string& name : opt->get_lnames()) {
                const std::string candidate = "--" + name;
                const std::size_t d = edit_distance(word, candidate);
                // The length is taken without the dashes. One edit needs a name of at least 3
                // letters, two edits at least 5: "--ra" gives --raw (2 < 3), but "--rxx" is 2
                // edits from it and 4 < 3 fails.
                if (d < best_d && 2 * d < name.size()) {
                    best_d = d;
                    best = candidate;
                }
            }
    return best;
}

// The subcommand argv names (the first argument that is one), or null.
CLI::App* named_subcommand(CLI::App& app, int argc, char** argv) {
    // Works from argv and not from the parser's state, so it also answers after a parse that
    // stopped early. The filter that accepts everything makes CLI11 list the subcommands defined;
    // without a filter it would list those parsed.
    for (int i = 1; i < argc; ++i)
        for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            if (sub->get_name() == argv[i]) return sub;
    return nullptr;
}

// The parser's complaint with the help that fits: the subcommand's, and for
// arguments it did not expect, those arguments in the order they were
// given and the option a misspelt one most likely meant.
std::string usage_message(CLI::App& app, int argc, char** argv, const CLI::ParseError& e) {
    // Chosen before the message is built, because the help it points to, the search for a misspelt
    // subcommand and the set of options to guess from all depend on it.
    CLI::App* sub = named_subcommand(app, argc, argv);
    const std::string help = sub != nullptr ? "tessel " + sub->get_name() + " --help"
                                            : "tessel --help";
    std::string text = e.what();
    // Without a valid subcommand the likeliest slip is in its name, so that guess replaces the
    // parser's own text. "predcit" is one swap from predict, and 2 < 7 accepts it. The first
    // argument close enough to a name ends the search.
    if (sub == nullptr)
        for (int i = 1; i < argc; ++i) {
            // An argument with a leading dash is an option, not a misspelt subcommand.
            if (argv[i][0] == '-') continue;
            for (CLI::App* s : app.get_subcommands([](CLI::App*) { return true; })) {
                const std::size_t d = edit_distance(argv[i], s->get_name());
                // The same measure as closest_option: "info" allows one edit, "sigma" two.
                if (d <= 2 && 2 * d < s->get_name().size())
                    return std::string("unknown subcommand '") + argv[i] + "'; did you mean " +
                           s->get_name() + "? (see " + help + ")";
            }
        }
    // Raised for arguments the parser could not place. Other errors keep the parser's wording and
    // just gain the pointer to the help.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // The parser keeps what it could not place, but not where it stood:
        // each is found in argv from the end, since an earlier equal
        // argument ("--inputs GR ... --input GR") is the one it consumed.
        std::vector<std::string> left = app.remaining(true);
        // Marks by position in argv, since the matching runs backwards while the message lists the
        // arguments forwards.
        std::vector<bool> extra(static_cast<std::size_t>(argc), false);
        for (int i = argc - 1; i > 0; --i) {
            const auto it = std::find(left.begin(), left.end(), argv[i]);
            if (it == left.end()) continue;
            extra[static_cast<std::size_t>(i)] = true;
            // Each leftover is matched once. Were it kept, an equal argument further forward, one
            // the parser did consume, would be marked too.
            left.erase(it);
        }
        std::vector<std::string> given;
        for (int i = 1; i < argc; ++i)
            if (extra[static_cast<std::size_t>(i)]) given.push_back(argv[i]);
        // What is still in left has no exact counterpart in argv; it is put at the end so that it
        // is reported all the same.
        given.insert(given.end(), left.begin(), left.end());
        if (!given.empty()) {
            text = given.size() > 1 ? "The following arguments were not expected:"
                                    : "The following argument was not expected:";
            for (const std::string& g : given) text += " " + g;
            std::vector<std::pair<std::string, std::string>> guesses;  // meant, given
            for (const std::string& g : given) {
                // Guesses are made for long options alone. A bare "--", a short option or a stray
                // value such as a curve name is listed as unexpected but gets no suggestion.
                if (g.size() < 3 || g.compare(0, 2, "--") != 0) continue;
                const std::string guess = closest_option(sub != nullptr ? *sub : app, app, g);
                if (!guess.empty()) guesses.push_back({guess, g});
            }
            // With one guess the meant option is enough. With several, each is paired with what
            // was typed, as in "; did you mean --inputs for --imputs, --sigma for --sgma?".
            if (guesses.size() == 1) text += "; did you mean " + guesses[0].first + "?";
            for (std::size_t k = 0; guesses.size() > 1 && k < guesses.size(); ++k)
                text += (k == 0 ? "; did you mean " : ", ") + guesses[k].first + " for " +
                        guesses[k].second + (k + 1 == guesses.size() ? "?" : "");
        }
    }
    return text + " (see " + help + ")";
}

// Ends the run: a full disk or a closed pipe behind standard output makes
// a successful run a failed one ("tessel info W > /dev/full", and --help).
int finish(int status) {
    // Help text goes out through std::cout and the commands print with printf, so both buffers are
    // flushed before the status is settled. Left to the flush at exit, a failed write would go
    // unreported.
    std::cout.flush();
    // fflush reports a failure of this last write, while ferror and fail remember one from an
    // earlier write whose return value was not looked at.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::cout.fail()) {
        const int e = errno;
        // errno can be 0 here when the failure was recorded earlier, and EIO then stands in, so
        // the message does not name "Success" as the cause.
        std::fprintf(stderr, "tessel: standard output: write failed (%s)\n",
                     std::strerror(e != 0 ? e : EIO));
        // Success alone is turned into an error; a status that already tells of a failure or a
        // cancelled run is kept, as it says more.
        return status == tessel_cli::kExitOk ? tessel_cli::kExitError : status;
    }
    return status;
}

using namespace tessel_cli;

// Starts with a blank because it is joined to option texts that end in a colon.
const char* const kDepthHelp =
    " TOP:BASE, in the index curve's units, both inclusive; either end may be left "
    "empty (3600:, :3900)";

// One subcommand of the tool: its parser, and what runs when it is the one
// named. Each is set up by a function of its own below, which owns the
// storage its options are parsed into (held by the run, so it outlives the
// parse).
struct Subcommand {
    // Owned by the parent CLI::App, which must outlive this struct. After the parse it converts to
    // true if this subcommand was given, which is how main picks the one to run.
    CLI::App* app;
    // Returns the exit status. It must be called after the parse, since it reads the option
    // storage that the parse fills.
    std::function<int()> run;
};

// An --inputs given is parsed strictly; left out, the shared curves are used.
bool inputs_of(const CLI::Option* opt, const std::string& text, std::vector<std::string>& v) {
    std::string error;
    // When the option was not given, v is left as it is and the text is not parsed, so an omitted
    // list is not taken for a malformed empty one. On false the error has been reported, and the
    // caller just returns kExitUsage.
    if (opt->count() == 0 || parse_curve_list(text, v, error)) return true;
    report_error(error);
    return false;
}

// --sigma as predict and density take it: a number, or auto.
bool sigma_of(const std::string& text, double& sigma, bool& automatic) {
    // Both results come from the one text: automatic tells the caller whether a search has to
    // supply the width. The failure message quotes the text as typed.
    if (parse_sigma(text, sigma, automatic)) return true;
    report_error("--sigma must be a number greater than 0 or auto, got '" + text + "'");
    return false;
}

// Registers the options, then returns the closure that checks and runs them. CLI11 keeps
// references to the fields of Args and writes to them during the parse, so Args is on the heap and
// the closure holds a share of it; as a local it would be gone by then. quiet is held by reference
// because it is still false at this point and is set by the parse.
Subcommand predict_command(CLI::App& app, const bool& quiet) {
    struct Args {
        PredictOptions o;
        // Inputs, scale and sigma are kept as text here and turned into fields of PredictOptions
        // by the closure, where a bad value can be answered with a message of the tool's own.
        std::string inputs;
        std::string scale = "minmax";
        std::string sigma;
    };
    const auto a = std::make_shared<Args>();
    auto* predict = app.add_subcommand(
        "predict", "Predict the curve --target of each test well from the training wells");
    // Repeats and comma-separated lists end in the same vector, in the order given. The delimiter
    // splits at every comma, so a well's path cannot contain one.
    predict
        ->add_option("--train", a->o.train,
                     "Training well (holds the inputs and the target); repeat it, or give "
                     "several separated by commas, to train on the samples of all of them")
        ->required()
        ->delimiter(',');
    predict
        ->add_option("--test", a->o.test,
                     "Test well (holds the inputs; its target, when present, "
                     "is used to score the prediction); repeat it or separate several by "
                     "commas to predict each")
        ->required()
        ->delimiter(',');
    predict
        ->add_option("--target", a->o.target,
                     "Curve to predict: a mnemonic (e.g. DT, found in each well through its "
                     "family: DTC, DTCO, ...) or a family name (e.g. compressional_slowness)")
        ->required();
    // The handle is kept for the closure, which asks its count to tell an omitted --inputs from
    // one given with empty text.
    auto* p_inputs = predict->add_option(
        "--inputs", a->inputs,
        "Comma-separated input curves, mnemonics or family names; default: the common "
        "families every well holds (gamma_ray, compressional_slowness, shear_slowness, "
        "bulk_density, neutron_porosity, photoelectric_factor, deep, medium and "
        "shallow_resistivity), none of the target's group");
    predict->add_option("--alias", a->o.aliases,
                        "FAMILY=MNEM[,MNEM...]: look for these mnemonics first for FAMILY (or "
                        "make FAMILY a new family of them); may be repeated");
    predict->add_flag("--linear-inputs", a->o.linear_inputs,
                      "Resistivities enter the model as they are, not as log10 (the default)");
    // The check limits the text to the two names, so the closure can take anything but "robust" as
    // minmax.
    predict
        ->add_option("--scale", a->scale,
                     "minmax: map each input and the target onto [-1, 1] by their smallest and "
                     "largest value over the usable training samples (default); robust: map "
                     "the inputs by their 0.5 and 99.5 percentiles instead, so a few spikes do "
                     "not squeeze an axis")
        ->check(CLI::IsMember({"minmax", "robust"}))
        ->capture_default_str();
    predict
        ->add_option("--sigma", a->sigma,
                     "Kernel width, > 0 (in the [-1, 1] units of the normalized data unless "
                     "--raw), or auto: chosen by cross-validation on the training well, as "
                     "tessel sigma does")
        ->required();
    predict
        ->add_option("--trend", a->o.trend,
                     "The trend under the GRNN: none (the plain GRNN), linear (a least-squares "
                     "trend of the target on the normalized inputs, the GRNN predicting its "
                     "residuals, the trend alone where the GRNN has no support), or auto: "
                     "chosen with the width by --sigma auto's cross-validation (with a fixed "
                     "--sigma, none)")
        ->check(CLI::IsMember({"none", "linear", "auto"}))
        ->capture_default_str();
    // capture_default_str reads the bound field at this moment, so the help shows the defaults
    // PredictOptions itself sets, and they need not be repeated in the text. The same holds for
    // the other search options.
    predict->add_option("--folds", a->o.folds, "--sigma auto: folds of the cross-validation")
        ->capture_default_str();
    predict->add_option("--low", a->o.low, "--sigma auto: smallest width of the grid")
        ->capture_default_str();
    predict->add_option("--high", a->o.high, "--sigma auto: largest width of the grid")
        ->capture_default_str();
    predict->add_option("--grid", a->o.grid, "--sigma auto: widths on the grid, log-spaced")
        ->capture_default_str();
    predict->add_option("--refine", a->o.refine, "--sigma auto: golden-section steps")
        ->capture_default_str();
    // Kept for its count: whether a threshold was given is recorded apart from its value, so no
    // number has to mean "none".
    auto* thr = predict->add_option("--threshold", a->o.threshold,
                                    "Use only training samples whose squared distance is below "
                                    "(number of inputs) x THRESHOLD");
    auto* raw = predict->add_flag("--raw", a->o.raw,
                                  "Predict on the curves as they are: no scaling to [-1, 1], sigma "
                                  "and threshold in the curves' own units");
    // Spells out the default and therefore stores nothing. Its effect is the exclusion: together
    // with --raw the parse fails, instead of one flag silently winning.
    predict
        ->add_flag("--normalized", "Scale every input and the target to [-1, 1] by their "
                                   "ranges over the usable training samples before predicting "
                                   "(default; see --scale)")
        ->excludes(raw);
    predict->add_option("--out", a->o.out,
                        "Output well (.las file, .csv file, folder/prefix without an extension, "
                        "or '-' for LAS on standard output): "
                        "the test well (its --test-depth samples) with <target>_PRED, "
                        "<target>_CLOSENESS and <target>_SUPPORT appended (with a trend: "
                        "<target>_PRED, <target>_STD, <target>_COVERAGE and "
                        "<target>_EXTRAPOLATED); with several test wells a folder, one output "
                        "well per test well, named after it");
    predict->add_option("--plot", a->o.plot,
                        "SVG well-log plot ('-': standard output): the inputs on standard scales "
                        "(density and neutron on one track), the measured and predicted target "
                        "overlaid, and their residual; with several test wells a folder of "
                        "NAME.svg");
    // The std::string is needed for the +, as both the literal and kDepthHelp are plain char
    // pointers.
    predict->add_option("--train-depth", a->o.train_depth,
                        std::string("Train on the training well's samples in this interval:") +
                            kDepthHelp);
    predict->add_option("--test-depth", a->o.test_depth,
                        std::string("Predict (and write) the test well's samples in this "
                                    "interval only:") +
                            kDepthHelp);
    predict->add_option("--plot-depth", a->o.plot_depth,
                        std::string("Plot this window of the test well:") + kDepthHelp);
    predict->add_flag("--force", a->o.force,
                      "Allow an output to be one of the input files (it is replaced)");
    // Must come before the option is added, because capture_default_str copies the value present
    // then into the help.
    a->o.threads = static_cast<int>(usable_cores());
    predict
        ->add_option("--threads", a->o.threads,
                     "Threads to compute the test rows on, all reading one copy of the "
                     "training set, so memory does not grow with them; at most one per core "
                     "and as many as the free memory holds are used, and the results are "
                     "the same for every count (default: every core)")
        ->capture_default_str();
    predict->footer(kWellHelp);

    // Runs after a successful parse and makes the checks the parser cannot express. The order
    // matters: sigma_of sets sigma_auto, which the test after it reads. So "--sigma 0.1
    // --threshold 2" passes, while "--sigma auto --threshold 2" ends with kExitUsage before a well
    // is loaded.
    return {predict, [a, p_inputs, thr, &quiet]() {
                if (!sigma_of(a->sigma, a->o.sigma, a->o.sigma_auto)) return kExitUsage;
                if (a->o.sigma_auto && (a->o.raw || thr->count() > 0)) {
                    report_error("--sigma auto scores the normalized model without sample "
                                 "selection: it cannot be combined with --raw or --threshold");
                    return kExitUsage;
                }
                if (!inputs_of(p_inputs, a->inputs, a->o.inputs)) return kExitUsage;
                a->o.robust = a->scale == "robust";
                a->o.has_threshold = thr->count() > 0;
                // Copied here and not when the command is set up, since -q has its final value
                // just after the parse.
                a->o.quiet = quiet;
                return run_predict(a->o);
            }};
}

// Built like predict_command: Args is shared between the parser's references and the closure, and
// the handle of --inputs is kept for its count.
Subcommand density_command(CLI::App& app, const bool& quiet) {
    struct Args {
        DensityOptions o;
        std::string inputs;
        std::string sigma;
    };
    const auto a = std::make_shared<Args>();
    auto* density = app.add_subcommand(
        "density", "How densely the base well's samples cover each sample of the probe well");
    density
        ->add_option("--base", a->o.base,
                     "Base well (e.g. the training well); repeat it or separate several by "
                     "commas to measure the coverage by all of them")
        ->required()
        ->delimiter(',');
    density->add_flag("--linear-inputs", a->o.linear_inputs,
                      "Resistivities enter as they are, not as log10 (the default)");
    // Has no delimiter, unlike --base: a comma stays part of the probe's name.
    density->add_option("--probe", a->o.probe, "Probe well (e.g. the well to predict)")->required();
    auto* inputs_opt = density->add_option(
        "--inputs", a->inputs,
        "Comma-separated curves (mnemonics or family names); default: the common "
        "families every well holds, as predict chooses them");
    // auto means something else here than in predict: there the width is picked by
    // cross-validating the prediction of the target, here by the likelihood of the base samples
    // themselves. There is no target, so the two widths may well differ for the same wells.
    density
        ->add_option("--sigma", a->sigma,
                     "Kernel width, > 0, in the [-1, 1] units of the normalized data (with four "
                     "or more inputs, of the three leading principal components), or auto: "
                     "the width under which the base well's samples are most likely "
                     "(leave-one-out likelihood cross-validation on the base well)")
        ->required();
    a->o.threads = static_cast<int>(usable_cores());
    density
        ->add_option("--threads", a->o.threads,
                     "Threads of the density and of its --sigma auto search; the results "
                     "are the same for every count (default: every core)")
        ->capture_default_str();
    // A share of the median density, not a kernel width as --low is in predict and sigma.
    density
        ->add_option("--low", a->o.low,
                     "Low-coverage threshold as a share of the median density of the base's own "
                     "samples (measured in the same run)")
        ->capture_default_str();
    density->add_option(
        "--out", a->o.out,
        "Output well (.las file, .csv file, folder/prefix without an extension, or '-' "
        "for LAS on standard output): "
        "the probe well (its --probe-depth samples) with DENSITY and "
        "COVERAGE (DENSITY / base median) appended");
    density->add_option("--plot", a->o.plot,
                        "SVG well-log plot ('-': standard output): the inputs on standard scales "
                        "and a logarithmic coverage track with the low-coverage band shaded");
    density->add_option("--base-depth", a->o.base_depth,
                        std::string("Use the base well's samples in this interval:") + kDepthHelp);
    density->add_option("--probe-depth", a->o.probe_depth,
                        std::string("Measure (and write) the probe well's samples in this "
                                    "interval only:") +
                            kDepthHelp);
    density->add_option("--plot-depth", a->o.plot_depth,
                        std::string("Plot this window of the probe well:") + kDepthHelp);
    density->add_flag("--force", a->o.force,
                      "Allow an output to be one of the input files (it is replaced)");
    density->footer(kWellHelp);

    // Needs no test of options against each other as predict does, since density has neither --raw
    // nor --threshold.
    return {density, [a, inputs_opt, &quiet]() {
                if (!sigma_of(a->sigma, a->o.sigma, a->o.sigma_auto)) return kExitUsage;
                if (!inputs_of(inputs_opt, a->inputs, a->o.inputs)) return kExitUsage;
                a->o.quiet = quiet;
                return run_density(a->o);
            }};
}

// Has no --sigma option, as the width is what it looks for; the storage otherwise follows the
// pattern of predict_command.
Subcommand sigma_command(CLI::App& app, const bool& quiet) {
    struct Args {
        SigmaOptions o;
        std::string inputs;
    };
    const auto a = std::make_shared<Args>();
    auto* sigma = app.add_subcommand(
        "sigma", "Choose the kernel width for --target by cross-validation on the training "
                 "well: the score of every width tried, as a table and a chart");
    sigma
        ->add_option("--train", a->o.train,
                     "Training well; repeat it or separate several by commas to search on "
                     "the samples of all of them (each well's depth blocks stay whole in the "
                     "folds)")
        ->required()
        ->delimiter(',');
    sigma->add_option("--target", a->o.target, "Curve to predict, e.g. DT (mnemonic or family)")
        ->required();
    sigma->add_option("--alias", a->o.aliases,
                      "FAMILY=MNEM[,MNEM...]: look for these mnemonics first for FAMILY; may be "
                      "repeated");
    sigma->add_flag("--linear-inputs", a->o.linear_inputs,
                    "Resistivities enter as they are, not as log10 (the default)");
    auto* inputs_opt = sigma->add_option(
        "--inputs", a->inputs,
        "Comma-separated input curves (mnemonics or family names); default: the common "
        "families every training well holds, none of the target's group, as predict "
        "chooses them");
    sigma
        ->add_option("--folds", a->o.folds,
                     "Folds: blocks of 50 samples dealt to the folds in turn, each fold "
                     "predicted from the others less the 10 samples on either side of each of "
                     "its own")
        ->capture_default_str();
    sigma->add_option("--low", a->o.low, "Smallest width of the grid (normalized units)")
        ->capture_default_str();
    sigma->add_option("--high", a->o.high, "Largest width of the grid")->capture_default_str();
    sigma->add_option("--grid", a->o.grid, "Widths on the grid, evenly spaced in log sigma")
        ->capture_default_str();
    // Writes the interval syntax out instead of using kDepthHelp, so a change to that syntax has
    // to be made here as well.
    sigma->add_option("--train-depth", a->o.train_depth,
                      "Search on the training wells' samples in this interval: TOP:BASE, in the "
                      "index curve's units, both inclusive; either end may be left empty "
                      "(3600:, :3900)");
    sigma->add_option("--refine", a->o.refine, "Golden-section steps around the best grid width")
        ->capture_default_str();
    // hardware_concurrency may return 0 when the count is unknown, and max raises that to 1. Set
    // before the option so that the help shows it.
    a->o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    sigma
        ->add_option("--threads", a->o.threads,
                     "Threads the folds are predicted on, each fold cut into pieces so that "
                     "every thread has work, more threads than folds included; the results are "
                     "the same for every count (default: every core)")
        ->capture_default_str();
    sigma->add_option("--plot", a->o.plot,
                      "SVG chart: RMS error and coverage against the width (log axis), the "
                      "chosen width marked");
    sigma->add_flag("--force", a->o.force, "Allow the chart to replace an input file");
    sigma->footer(std::string(kWellHelp) +
                  "\nA sample left without a prediction (every weight 0 at a small width) is "
                  "scored as if predicted by the training mean; coverage is the share of "
                  "samples predicted.");

    // The one text left to interpret is --inputs; the other options were written straight into
    // SigmaOptions by the parse.
    return {sigma, [a, inputs_opt, &quiet]() {
                if (!inputs_of(inputs_opt, a->inputs, a->o.inputs)) return kExitUsage;
                a->o.quiet = quiet;
                return run_sigma(a->o);
            }};
}

Subcommand info_command(CLI::App& app, const bool& quiet) {
    // A single positional needs no struct, but the string is still shared, as the parser writes to
    // it after this function has returned.
    const auto well = std::make_shared<std::string>();
    auto* info = app.add_subcommand(
        "info", "Curves, sample count, depth range, missing share and min/max per curve");
    info->add_option("well", *well, "Well (LAS file or folder/prefix)")->required();
    info->footer(kWellHelp);

    // The string is read when the closure runs. run_info takes quiet but does not use it, as its
    // output is the result the user asked for.
    return {info, [well, &quiet]() { return run_info(*well, quiet); }};
}

Subcommand convert_command(CLI::App& app, const bool& quiet) {
    struct Args {
        std::string in;
        std::string out;
        bool force = false;
    };
    const auto a = std::make_shared<Args>();
    auto* convert = app.add_subcommand(
        "convert", "Convert a well between LAS and info/curves (the form follows each argument)");
    // Positionals are filled in the order they are added, so "in" has to be registered before
    // "out".
    convert->add_option("in", a->in, "Input well")->required();
    convert
        ->add_option("out", a->out,
                     "Output well: a .las or .csv file, a folder/prefix without an extension, or "
                     "'-' for LAS on standard output")
        ->required();
    convert->add_flag("--force", a->force, "Allow the output to be the input (it is replaced)");
    convert->footer(std::string(kWellHelp) +
                    "\nLAS is written as VERS 2.0, unwrapped, with the input's NULL (or "
                    "-999.25, -9999.25, ...: the first that no value equals).");

    // Hands everything to run_convert, which takes the output's form from the name and sends its
    // summary line to standard error when the output is '-', to keep it out of the LAS text.
    return {convert, [a, &quiet]() { return run_convert(a->in, a->out, a->force, quiet); }};
}

}  // namespace

// Sets up the parser, lets each command function add its subcommand, parses, then runs the one
// that was named. Apart from usage errors, which write to standard error alone, each way out
// passes through finish, so lost output changes the exit status.
int main(int argc, char** argv) {
    CLI::App app{"tessel: predict well curves with a general regression neural network (GRNN), "
                 "measure data coverage, plot well logs."};
    app.set_version_flag("--version", std::string("tessel ") + Ostrin::Algorithm::version());
    // Exactly one subcommand must be named; none is a parse error. fallthrough is set before the
    // command functions run because CLI11 copies it from the parent when a subcommand is created,
    // so moving it below them would have no effect on them.
    app.require_subcommand(1);
    // -q may follow the subcommand's own options.
    app.fallthrough();
    app.footer(std::string(kWellHelp) + "\nExit status: 0 ok, 1 error, 2 bad arguments, 130 "
                                        "cancelled (Ctrl-C).");
    // Declared ahead of the commands, whose closures refer to it, and alive until main returns.
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "No progress or library messages on standard error");
    // In the order of the help's list.
    const Subcommand commands[] = {predict_command(app, quiet), density_command(app, quiet),
                                   sigma_command(app, quiet), info_command(app, quiet),
                                   convert_command(app, quiet)};

    try {
        // Writes into the Args blocks held by commands, which is why that array is built first.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the help to standard output and returns 0; finish then turns that into an
        // error if the text could not be written.
        return finish(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return finish(app.exit(e));
    } catch (const CLI::ParseError& e) {
        // --version arrives here: CLI11 signals it with an exception of exit code 0, which is a
        // success and not a usage error.
        if (e.get_exit_code() == 0) return finish(app.exit(e));
        // usage_message asks app for the arguments it could not place, so it has to be called
        // while app still holds the state of the failed parse.
        std::fprintf(stderr, "tessel: %s\n", usage_message(app, argc, argv, e).c_str());
        return kExitUsage;
    }

    // Every subcommand may write outputs, so every one removes its staged
    // temporaries when a signal ends it.
    install_interrupt_handler();
    // Wrapped in a lambda so that a normal return, an exception and the fallback each yield a
    // status, and finish runs after all of them.
    const int status = [&]() {
        try {
            for (const Subcommand& c : commands)
                if (*c.app) return c.run();
        } catch (const std::bad_alloc&) {
            // Caught ahead of std::exception, its base class, which would otherwise take it and
            // print the library's less readable text.
            report_error("out of memory");
            return kExitError;
        } catch (const std::exception& e) {
            report_error(e.what());
            return kExitError;
        }
        // Satisfies the return type; require_subcommand(1) has already made sure that one of the
        // commands was parsed.
        return kExitUsage;
    }();
    return finish(status);
}
