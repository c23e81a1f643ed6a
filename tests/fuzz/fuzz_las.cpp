// Fuzzes the well component's LAS reader with arbitrary text, and checks
// the writer's promise on whatever it accepts: the written text reads back
// to the same curves, the same records and the same doubles (NaN where
// the first read had NaN).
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
    tessel::well::LasFile back;
    if (!tessel::well::parse_las(tessel::well::format_las(las), "back.las", back, error))
        std::abort();
    if (back.curves.size() != las.curves.size() || back.record_count() != las.record_count())
        std::abort();
    for (std::size_t j = 0; j < las.columns.size(); ++j)
        for (std::size_t i = 0; i < las.record_count(); ++i) {
            const double a = las.columns[j][i];
            const double b = back.columns[j][i];
            if (std::isnan(a) != std::isnan(b)) std::abort();
            if (!std::isnan(a) && std::memcmp(&a, &b, sizeof a) != 0) std::abort();
        }
    return 0;
}
