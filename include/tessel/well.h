// Well curve files: a table of samples by curves read from an info file and
// a curve file.
#ifndef TESSEL_WELL_H
#define TESSEL_WELL_H

#include <string>

#include "tessel/export.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

class TESSEL_API CWell {
public:
    int error_code;
    std::string folder;
    std::string reserved;
    Math::CMatrix curves;
    std::string* curve_names;
    int sample_count;
    int curve_count;

    CWell();
    CWell(const CWell&) = default;
    CWell& operator=(const CWell&) = default;
    ~CWell() = default;

    void set_folder(const std::string& folder);
    int GetErrorCode() const { return error_code; }
    void load_curve(const std::string& name);
    void load_and_append_curve(const std::string& name, const std::string& extra_name);
    void zap();
};

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_WELL_H
