// Fuzzes CMatrix::LoadFromTextFile with arbitrary file contents and checks
// every element against a plain reading of the format: split at LF, then at
// tab and CR, NULs dropped, strtod on each token, NaN for a token holding
// "NAN" or "NaN". Also checks the events a host sees.
//
// Input: two bytes for m, one for n, one for the callback mode, then the
// file's bytes.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tessel/matrix.h>

using Ostrin::Algorithm::Math::CMatrix;

namespace {

struct Events : Ostrin::IAbsProgressEvents_AutoTime {
    std::vector<std::string> seen;
    void Start() override { seen.push_back("Start"); }
    void Progress(unsigned c, unsigned t) override {
        seen.push_back("Progress " + std::to_string(c) + "/" + std::to_string(t));
    }
    void Message(const char* s) override { seen.push_back(s); }
    void Finish() override { seen.push_back("Finish"); }
};

std::string scratch_path() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/tessel_fuzz_text_" +
           std::to_string(::getpid()) + ".txt";
}

bool nan_spelling(const std::string& t) {
    return t.find("NAN") != std::string::npos || t.find("NaN") != std::string::npos;
}

// The expected m x n matrix, read the slow and obvious way.
std::vector<double> reference(const std::string& file, unsigned m, unsigned n) {
    std::vector<double> out(std::size_t(m) * n, std::nan(""));
    std::size_t pos = 0;
    for (unsigned k = 0; k < m && pos < file.size(); ++k) {
        std::size_t lf = file.find('\n', pos);
        const std::string line = file.substr(pos, lf == std::string::npos ? std::string::npos
                                                                          : lf - pos);
        pos = lf == std::string::npos ? file.size() : lf + 1;
        std::size_t p = 0;
        for (unsigned j = 0; j < n; ++j) {
            std::size_t q = line.find_first_of("\t\r", p);
            const bool last = q == std::string::npos;
            std::string token;
            for (char c : line.substr(p, last ? std::string::npos : q - p))
                if (c != '\0') token.push_back(c);
            out[std::size_t(k) * n + j] = nan_spelling(token) ? std::nan("")
                                                              : std::strtod(token.c_str(), nullptr);
            if (last) break;
            p = q + 1;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const unsigned m = 1 + ((data[0] | (unsigned(data[1]) << 8)) % 2048);
    const unsigned n = 1 + data[2] % 16;
    const unsigned mode = data[3] % 3;  // 0 no callback, 1 callback, 2 cancel at once
    const std::string file(reinterpret_cast<const char*>(data) + 4, size - 4);

    static const std::string path = scratch_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    CMatrix a;
    Events ev;
    ev.cancelFlagA = ev.cancelFlagB = mode == 2;
    if (mode != 0) a.SetCallBack(&ev);
    int status = 99;
    a.LoadFromTextFile(path.c_str(), m, n, status);
    if (a.M() != m || a.N() != n) std::abort();

    // A cancellation is seen after a line is read, so an empty file loads.
    if (mode == 2 && !file.empty()) {
        if (status != -1) std::abort();
        for (unsigned i = 0; i < m; ++i)
            for (unsigned j = 0; j < n; ++j)
                if (!std::isnan(a.element(i, j))) std::abort();
        if (ev.seen.size() != 2 || ev.seen[1] != "Start") std::abort();
    } else {
        if (status != 0) std::abort();
        const std::vector<double> want = reference(file, m, n);
        for (unsigned i = 0; i < m; ++i) {
            for (unsigned j = 0; j < n; ++j) {
                const double got = a.element(i, j), w = want[std::size_t(i) * n + j];
                if (std::isnan(w) ? !std::isnan(got) : std::memcmp(&got, &w, sizeof w) != 0) {
                    std::fprintf(stderr, "row %u column %u: got %.17g, want %.17g\n", i, j, got, w);
                    std::abort();
                }
            }
        }
        if (mode != 0) {
            if (ev.seen.size() < 3 || ev.seen.front() != "Loading matrix from file..." ||
                ev.seen[1] != "Start" || ev.seen.back() != "Finish")
                std::abort();
        }
    }
    a.zap();
    return 0;
}
