// Uses the installed headers (the generated version header among them),
// exported functions and an exported constant, and fails unless they all
// work from outside the library.
#include <cstdio>
#include <string>

#include <tessel/tessel.h>

int main() {
    std::string cls, function, message;
    Ostrin::Algorithm::GetErrorMsgByCode(1023, cls, function, message);
    std::printf("1023: %s / %s / %s\n", cls.c_str(), function.c_str(), message.c_str());
    if (cls != "GENERAL" || function != "GENERAL" || message != "Out of memory") return 1;
    if (!Ostrin::Algorithm::Math::isnan(Ostrin::Algorithm::Math::NAN)) return 2;
    // The installed version header and the installed library agree.
    if (std::string(Ostrin::Algorithm::version()) != TESSEL_VERSION_STRING) return 3;
    return 0;
}
