// Data density: how densely base samples cover each probe sample.
#ifndef TESSEL_DENSITY_H
#define TESSEL_DENSITY_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

TESSEL_API int density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D, double sigma,
                       IAbsProgressEvents_AutoTime* callback);
TESSEL_API int pca_normalized_density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D,
                                      double sigma, IAbsProgressEvents_AutoTime* callback);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_DENSITY_H
