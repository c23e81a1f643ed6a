// Fuzzes CWell::load_curve and load_and_append_curve with arbitrary info and
// curve files, over a well that already holds a table, and checks what the
// well is left with.
//
// Input: one byte choosing the operation, two bytes for the length of the
// info file, the info file, then the curve file.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tessel/well.h>

using Ostrin::Algorithm::Tessel::CWell;

namespace {

void write_file(const std::string& path, const char* bytes, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
}

std::string scratch_folder() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/tessel_fuzz_well_" +
           std::to_string(::getpid()) + "_";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool append = data[0] & 1;
    size_t info_size = data[1] | (size_t(data[2]) << 8);
    const char* rest = reinterpret_cast<const char*>(data) + 3;
    size -= 3;
    if (info_size > size) info_size = size;
    // The table is r x k as the info file says, allocated before the curve
    // file is read; keep counts small so the fuzzer explores the parsers
    // rather than the machine's memory.
    unsigned run = 0;
    for (size_t i = 0; i < info_size; ++i) {
        run = std::isdigit(static_cast<unsigned char>(rest[i])) ? run + 1 : 0;
        if (run > 3) return 0;
    }

    static const std::string folder = scratch_folder();
    write_file(folder + "GOOD_info.txt", "2 1 G", 5);
    write_file(folder + "GOOD_curves.txt", "1\n2\n", 4);
    write_file(folder + "F_info.txt", rest, info_size);
    write_file(folder + "F_curves.txt", rest + info_size, size - info_size);

    CWell w;
    w.set_folder(folder);
    w.load_curve("GOOD");
    if (w.GetErrorCode() != 0) std::abort();
    const void* const rows_before = w.curves.rows;
    const std::string* const names_before = w.curve_names;
    if (append)
        w.load_and_append_curve("F", "EXTRA");
    else
        w.load_curve("F");

    // The info file exists, so 0 or 1024; the new table and names are
    // allocated while the old ones still live, so a changed pointer means
    // a replaced table or array.
    const int e = w.GetErrorCode();
    if (e != 0 && e != 1024) std::abort();
    if (w.curve_count < 0 || w.sample_count < 0 || w.curve_names == nullptr) std::abort();
    if (e == 0) {
        if (w.curves.rows == rows_before) std::abort();
        if (w.curves.M() != unsigned(w.sample_count) || w.curves.N() != unsigned(w.curve_count))
            std::abort();
        if (append && w.curve_names[w.curve_count - 1] != "EXTRA") std::abort();
    } else {
        // Without a callback nothing cancels, so a failed load keeps the
        // old table; only a well-formed info file may bring new names.
        if (w.curves.rows != rows_before || w.curves.M() != 2 || w.curves.N() != 1) std::abort();
        if (w.curve_names == names_before && (w.sample_count != 2 || w.curve_count != 1))
            std::abort();
    }
    for (int j = 0; j < w.curve_count; ++j) {
        for (char c : w.curve_names[j])
            if (std::isspace(static_cast<unsigned char>(c))) std::abort();
    }
    w.zap();
    w.zap();
    return 0;
}
