// Library statuses as one line of text for the user.
#ifndef TESSEL_TOOLS_ERRORS_H
#define TESSEL_TOOLS_ERRORS_H

#include <string>

namespace tessel_cli {

// "Class::function: message (status N)" from GetErrorMsgByCode; the class
// and function parts are left out where the library has none ("N/A").
std::string describe_status(int status);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_ERRORS_H
