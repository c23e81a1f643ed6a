/*
 * Asks the library for the parts of a status message and joins them, ending with the number so
 * that it shows even without class or function.
 */
#include "errors.h"

#include <tessel/tessel.h>

namespace tessel_cli {

std::string describe_status(int status) {
    std::string cls;
    std::string function;
    std::string message;
    Ostrin::Algorithm::GetErrorMsgByCode(status, cls, function, message);
    std::string where;
    if (cls != "N/A") where = cls;
    if (function != "N/A") where += (where.empty() ? "" : "::") + function;
    std::string text = where.empty() ? message : where + ": " + message;
    return text + " (status " + std::to_string(status) + ")";
}

}  // namespace tessel_cli
