// What the examples share besides the text the manual shows: expect(),
// which names a statement of the manual that the run contradicts and fails
// the run, a host that ignores every event, and curves(), which takes
// curves of an example well as a matrix. The examples run from the top of
// the source tree, where examples/data/ is.
#ifndef TESSEL_EXAMPLES_SUPPORT_H
#define TESSEL_EXAMPLES_SUPPORT_H

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include <tessel/tessel.h>

namespace example {

inline int& failures() {
    static int count = 0;
    return count;
}

// Counts a statement that does not hold, and names it on standard error.
inline void expect(bool holds, const char* statement) {
    if (holds) return;
    std::fprintf(stderr, "does not hold: %s\n", statement);
    ++failures();
}

// The example's exit status: 0 when every statement held.
inline int status() { return failures() == 0 ? 0 : 1; }

struct QuietHost : Ostrin::IAbsProgressEvents_AutoTime {
    void Start() override {}
    void Progress(unsigned int, unsigned int) override {}
    void Message(const char*) override {}
    void Finish() override {}
};

// The columns `names` of the well examples/data/<well> (its info and
// curves files), in that order, as M; M's rows are the well's samples.
inline void curves(const char* well, const std::vector<std::string>& names,
                   Ostrin::Algorithm::Math::CMatrix& M) {
    Ostrin::Algorithm::Tessel::CWell w;
    w.set_folder("examples/data/");
    w.load_curve(well);
    std::list<int> columns;
    for (const std::string& name : names)
        for (int j = 0; j < w.curve_count; ++j)
            if (w.curve_names[j] == name) columns.push_back(j);
    expect(w.GetErrorCode() == 0 && columns.size() == names.size(),
           "the example well loads with the curves named");
    Ostrin::Algorithm::Math::select_columns(w.curves, columns, M);
    w.zap();
}

}  // namespace example

#endif  // TESSEL_EXAMPLES_SUPPORT_H
