// A host that includes Tessel before <cmath> must still reach the library's
// NAN and isnan, and keep std::isnan.
#include <tessel/tessel.h>

#include <cmath>

double nan_from_tessel_first() { return Ostrin::Algorithm::Math::NAN; }

bool isnan_from_tessel_first(double x) { return Ostrin::Algorithm::Math::isnan(x); }

bool std_isnan_from_tessel_first(double x) { return std::isnan(x); }
