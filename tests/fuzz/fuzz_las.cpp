// Fuzzes the well component's LAS reader with arbitrary text, and checks
// the writer's promise on whatever it accepts (parse, write, parse again):
// the written text reads back to the same curves (mnemonics and units),
// the same records and the same doubles to the bit (NaN where the first
// read had NaN), and writing what was read back gives the same text byte
// for byte, so a second round trip changes nothing either.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tessel/well/las.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tessel::well::LasFile las;
    std::string error;
    if (!tessel::well::parse_las(text, "fuzz.las", las, error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::string written = tessel::well::format_las(las);
    tessel::well::LasFile back;
    if (!tessel::well::parse_las(written, "back.las", back, error)) std::abort();
    if (back.curves.size() != las.curves.size() || back.record_count() != las.record_count())
        std::abort();
    for (std::size_t j = 0; j < las.curves.size(); ++j)
        if (back.curves[j].mnemonic != las.curves[j].mnemonic ||
            back.curves[j].unit != las.curves[j].unit)
            std::abort();
    for (std::size_t j = 0; j < las.columns.size(); ++j)
        for (std::size_t i = 0; i < las.record_count(); ++i) {
            const double a = las.columns[j][i];
            const double b = back.columns[j][i];
            if (std::isnan(a) != std::isnan(b)) std::abort();
            if (!std::isnan(a) && std::memcmp(&a, &b, sizeof a) != 0) std::abort();
        }
    if (tessel::well::format_las(back) != written) std::abort();
    return 0;
}
