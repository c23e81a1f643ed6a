// The missing-value NaN. NAN is built from the two words of lnan during
// static initialisation, so hosts see the exact bit pattern the library
// writes (every payload bit set, sign clear), whatever NAN macro their
// runtime has.
#include <cstdint>
#include <cstring>

#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

const unsigned int lnan[2] = {0xFFFFFFFFu, 0x7FFFFFFFu};

namespace {
double nan_from_words(const unsigned int words[2]) {
    // Low word first, as a little-endian 64-bit word.
    const std::uint64_t bits = (static_cast<std::uint64_t>(words[1]) << 32) |
                               static_cast<std::uint64_t>(words[0]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
}  // namespace

const double NAN = nan_from_words(lnan);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
