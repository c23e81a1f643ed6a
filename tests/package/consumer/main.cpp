// Uses the installed headers, an exported function and an exported
// constant, and fails unless all three work from outside the library.
#include <cstdio>
#include <string>

#include <tessel/tessel.h>

int main() {
    std::string cls, function, message;
    Ostrin::Algorithm::GetErrorMsgByCode(1023, cls, function, message);
    std::printf("1023: %s / %s / %s\n", cls.c_str(), function.c_str(), message.c_str());
    if (cls != "GENERAL" || function != "GENERAL" || message != "Out of memory") return 1;
    if (!Ostrin::Algorithm::Math::isnan(Ostrin::Algorithm::Math::NAN)) return 2;
    return 0;
}
