// The version of this build of the library: the text of the version
// macros it was compiled with, so a host can compare the library it has
// loaded with the headers it was compiled against.
#include "tessel/version.h"

namespace Ostrin {
namespace Algorithm {

const char* version() { return TESSEL_VERSION_STRING; }

}  // namespace Algorithm
}  // namespace Ostrin
