// GRNN: general regression neural network prediction of one target curve
// from input curves, and the drivers that normalize, predict and score.
#ifndef TESSEL_GRNN_H
#define TESSEL_GRNN_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;

// Abstract model: links to the training inputs X, training targets Y, test
// inputs T, and the host's callback. Stores addresses only.
class TESSEL_API CFunctionApproximator {
public:
    CMatrix* X;
    CMatrix* Y;
    CMatrix* T;
    IAbsProgressEvents_AutoTime* callback;

    CFunctionApproximator();
    CFunctionApproximator(const CFunctionApproximator&) = default;
    CFunctionApproximator& operator=(const CFunctionApproximator&) = default;

    void LinkData(CMatrix& X, CMatrix& Y, CMatrix& T);
    void SetCallBack(IAbsProgressEvents_AutoTime* cb);
    virtual int predict(CMatrix& P, CMatrix& S, CMatrix& C) = 0;

protected:
    ~CFunctionApproximator() = default;
};

class TESSEL_API CGRNN : public CFunctionApproximator {
public:
    double sigma;
    bool sample_selection;
    double threshold;

    CGRNN();
    CGRNN(const CGRNN&) = default;
    CGRNN& operator=(const CGRNN&) = default;
    ~CGRNN() = default;

    void set_std(double s);
    double get_std() const;
    void set_SampleSelection(bool on);
    void set_SampleSelectionThreshold(double theta);
    double get_SampleSelectionThreshold() const;

    int predict(CMatrix& P, CMatrix& S, CMatrix& C) override;
    int predict(CMatrix& P, CMatrix& S, CMatrix& C, double sigma);
    int normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C);
    int normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C, double sigma);
};

TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S,
                    CMatrix& C, double sigma, double& accuracy, double& spread,
                    double& correlation, IAbsProgressEvents_AutoTime* callback);
TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S,
                    CMatrix& C, double sigma, double theta, double& accuracy, double& spread,
                    double& correlation, IAbsProgressEvents_AutoTime* callback);
TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& P, CMatrix& S, CMatrix& C,
                    double sigma, IAbsProgressEvents_AutoTime* callback);

TESSEL_API int normalized_accuracy(CMatrix& P, CMatrix& E, double& accuracy, double& spread);
TESSEL_API bool isabsequal(CMatrix& A, CMatrix& B, double tolerance);
TESSEL_API bool isequal(double a, double b, double tolerance);
TESSEL_API bool isequal(double a, double b);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_GRNN_H
