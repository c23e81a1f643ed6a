// Uses the installed well component: parses a small LAS text and writes it
// back, and fails unless the reader and writer both work from outside.
#include <cstdio>
#include <string>

#include <tessel/well/las.h>

int main() {
    const std::string text =
        "~Version\nVERS. 2.0 :\nWRAP. NO :\n~Well\nNULL. -999.25 :\nWELL. W1 :\n"
        "~Curve\nDEPT.M :\nGR.API :\n~Ascii\n100 45.5\n101 -999.25\n";
    tessel::well::LasFile las;
    std::string error;
    if (!tessel::well::parse_las(text, "w.las", las, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::printf("well %s: %zu records\n", las.well_name().c_str(), las.record_count());
    if (las.well_name() != "W1" || las.record_count() != 2 || las.find_curve("gr") != 1) return 2;
    if (tessel::well::format_las(las).find("~A") == std::string::npos) return 3;
    return 0;
}
