// tessel._core.Training and scores: what tessel.distributed runs on its
// workers and its client.
//
// A worker predicts many chunks of test rows from one training set.
// predict copies the training set into the library, normalizes it and
// compacts it on every call: for a training set of 10^5 or 10^6 rows that
// is a tenth of a second, as long as a whole task's kernel work. Training
// holds the library's copy of X and Y (normalized, only their normalized
// copies and their column ranges) for the life of the object, so a chunk
// costs its own rows and the kernel's compaction only.
//
// A normalized prediction is normalized_predict's steps, in its order, over
// the held copies: T mapped by X's ranges, the raw prediction from the
// normalized X and Y, the prediction mapped back by Y's ranges, and a
// constant target given back as itself. The ranges are passed as a
// two-row matrix (each column's minimum and maximum), whose own ranges are
// X's (or Y's): the normalization reads them instead of all of X's rows.
// The outputs are predict's in every bit (the package's tests compare
// them).
//
// scores: predict's figures for a prediction assembled from such chunks.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kNormal;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// The single number of Y's column 0 when it holds one value only (NaN left
// out); NaN when it holds none or several.
double constant_target(const CMatrix& Y) {
    double v = Math::NAN;
    for (unsigned int j = 0; j < Y.M(); ++j) {
        const double y = Y[j][0];
        if (Math::isnan(y)) continue;
        if (Math::isnan(v))
            v = y;
        else if (y != v)
            return Math::NAN;
    }
    return v;
}

// R (2 x n): row 0 each column's smallest number, row 1 its largest (NaN
// for a column without a number); R's column ranges are then A's.
void column_range_rows(const CMatrix& A, CMatrix& R) {
    R.Resize(2, A.N());
    if (R.GetErrorCode() != 0) raise_status(R.GetErrorCode());
    for (unsigned int j = 0; j < A.N(); ++j) {
        double lo = Math::NAN, hi = Math::NAN;
        for (unsigned int i = 0; i < A.M(); ++i) {
            const double x = A[i][j];
            if (Math::isnan(x)) continue;
            if (Math::isnan(lo) || x < lo) lo = x;
            if (Math::isnan(hi) || x > hi) hi = x;
        }
        R[0][j] = lo;
        R[1][j] = hi;
    }
}

class Training {
public:
    Training(const py::object& Xo, const py::object& Yo, bool normalized)
        : normalized_(normalized) {
        const Input x = matrix_input(Xo, "X", true);
        require_rows_and_columns(x);
        const Input y = column_input(Yo, "Y", x.rows, "X");
        cols_ = x.cols;
        if (!normalized_) {
            fill(X_.M, x);
            fill(Y_.M, y);
            return;
        }
        // Normalized, the raw copies are needed only to make the held ones.
        OwnedMatrix X, Y;
        fill(X.M, x);
        fill(Y.M, y);
        int sx, sy;
        {
            py::gil_scoped_release nogil;
            sx = Math::minmax_normalization(X.M, X_.M);
            sy = Math::minmax_normalization(Y.M, Y_.M);
        }
        check_status(sx, nullptr);
        check_status(sy, nullptr);
        column_range_rows(X.M, Rx_.M);
        column_range_rows(Y.M, Ry_.M);
        constant_ = constant_target(Y.M);
    }
    Training(const Training&) = delete;
    Training& operator=(const Training&) = delete;

    // (P, S, C) of the test rows T on one thread. The held matrices are
    // only read, so calls from several threads may overlap.
    py::tuple predict(const py::object& To, double sigma, const py::object& threshold) {
        const Input t = matrix_input(To, "T", true);
        require_rows_and_columns(t);
        if (t.cols != cols_)
            raise_value("T has " + std::to_string(t.cols) + " columns, X has " +
                        std::to_string(cols_));
        const bool select = !threshold.is_none();
        const double theta = select ? static_cast<double>(py::float_(threshold)) : 0.0;
        OwnedMatrix T, Tn, P, Pn, S, C;
        fill(T.M, t);
        int status;
        {
            py::gil_scoped_release nogil;
            Tessel::CGRNN model;
            model.set_threads(1);
            if (select) model.set_SampleSelectionThreshold(theta);
            if (!normalized_) {
                model.LinkData(X_.M, Y_.M, T.M);
                status = model.predict(P.M, S.M, C.M, sigma);
            } else {
                status = Math::minmax_normalization(Rx_.M, T.M, Tn.M);
                if (status == kNormal) {
                    model.LinkData(X_.M, Y_.M, Tn.M);
                    status = model.predict(Pn.M, S.M, C.M, sigma);
                }
                if (status == kNormal) status = Math::denormalization(Ry_.M, Pn.M, P.M);
                if (status == kNormal && !Math::isnan(constant_))
                    for (unsigned int i = 0; i < P.M.M(); ++i)
                        if (!Math::isnan(P.M[i][0])) P.M[i][0] = constant_;
            }
        }
        check_status(status, nullptr);
        return py::make_tuple(to_vector(P.M, false), to_vector(S.M, false), to_vector(C.M, false));
    }

private:
    bool normalized_;
    py::ssize_t cols_ = 0;
    double constant_ = Math::NAN;
    // X and Y as they are, or normalized (with their ranges in Rx, Ry).
    OwnedMatrix X_, Y_, Rx_, Ry_;
};

// (accuracy, spread, correlation) of P against E, as predict scores its
// own prediction.
py::tuple scores(const py::object& Po, const py::object& Eo) {
    const Input p = matrix_input(Po, "P", true);
    if (p.cols != 1) raise_value("P must be 1-D or have one column");
    const Input e = column_input(Eo, "E", p.rows, "P");
    OwnedMatrix P, E;
    fill(P.M, p);
    fill(E.M, e);
    double accuracy = Math::NAN, spread = Math::NAN, correlation = Math::NAN;
    {
        py::gil_scoped_release nogil;
        Math::abs_corrcoef(P.M, E.M, correlation);
        Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
    }
    return py::make_tuple(accuracy, spread, correlation);
}

}  // namespace

void bind_distributed(py::module_& m) {
    py::class_<Training>(m, "Training",
                         "Training(X, Y, normalized): a training set held in the library for "
                         "many predictions")
        .def(py::init<const py::object&, const py::object&, bool>(), py::arg("X"), py::arg("Y"),
             py::arg("normalized"))
        .def("predict", &Training::predict, py::arg("T"), py::arg("sigma"), py::arg("threshold"),
             "predict(T, sigma, threshold) -> (P, S, C), as predict on one thread");
    m.def("scores", &scores, py::arg("P"), py::arg("E"),
          "scores(P, E) -> (accuracy, spread, correlation), as predict scores P against E");
}

}  // namespace tessel_python
