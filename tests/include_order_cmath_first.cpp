// A host that includes <cmath> before Tessel must still reach the library's
// NAN and isnan, and keep std::isnan.
#include <cmath>

#include <tessel/tessel.h>

double nan_from_cmath_first() { return Ostrin::Algorithm::Math::NAN; }

bool isnan_from_cmath_first(double x) { return Ostrin::Algorithm::Math::isnan(x); }

bool std_isnan_from_cmath_first(double x) { return std::isnan(x); }
