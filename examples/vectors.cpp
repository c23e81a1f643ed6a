// Vectors and matrices: construction, shallow and deep copies, the
// library's NaN, the two ways of indexing, an operator's self-releasing
// result, and the status lookup.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Vectors and matrices" (the blocks joined
// by an empty line; tests/docs_test.cpp keeps the two equal). The checks
// between the blocks hold the text's comments to what the library does.
// clang-format off
#include <tessel/tessel.h>
using namespace Ostrin::Algorithm;
using Math::CMatrix;
using Math::CVec;
// clang-format on

#include "example_support.h"

int main() {
    using example::expect;
    // clang-format off
    double data[] = {1, 2, 3, 4};
    CMatrix A("GR", data, 2, 2);    // copies data; A.element(1, 0) == 3, A(2, 1) == 3
    CMatrix B(A);                   // shallow: B shares A's rows
    CMatrix C;
    C.CopyFrom(A);                  // deep copy, named "GR_COPY"
    A.element(0, 1) = Math::NAN;    // the library's missing value; test with Math::isnan
    bool same = Math::isequal(A, C);    // tolerance 0.0001, NaN equals NaN: false here
    // clang-format on
    expect(A.element(1, 0) == 3 && A(2, 1) == 3, "A.element(1, 0) == 3, A(2, 1) == 3");
    expect(Math::isnan(B.element(0, 1)), "B shares A's rows");
    expect(C.GetName() == "GR_COPY" && C.element(0, 1) == 2, "deep copy, named GR_COPY");
    expect(!same, "isequal(A, C) is false here");
    // clang-format off
    CVec x(2);                      // two zeros
    x[0] = 1; x(2) = -1;            // operator[] is 0-based, operator() 1-based
    CVec y;
    y = A * x;                      // operators return a self-releasing CTempVec; keep it by
                                    // assigning to a CVec without storage
    // clang-format on
    expect(x[1] == -1, "operator() is 1-based");
    expect(y.N() == 2 && Math::isnan(y[0]) && y[1] == -1, "y = A x");
    // clang-format off
    A.zap(); C.zap(); x.zap(); y.zap();   // owners release storage, once (not B too)

    std::string cls, fn, msg;
    GetErrorMsgByCode(1023, cls, fn, msg);   // "GENERAL", "GENERAL", "Out of memory"
    // clang-format on
    expect(cls == "GENERAL" && fn == "GENERAL" && msg == "Out of memory",
           "code 1023 is GENERAL, GENERAL, Out of memory");
    return example::status();
}
