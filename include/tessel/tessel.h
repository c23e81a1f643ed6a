// Tessel: every public header of the library.
#ifndef TESSEL_TESSEL_H
#define TESSEL_TESSEL_H

#include "tessel/export.h"
#include "tessel/version.h"
#include "tessel/status.h"
#include "tessel/progress.h"
#include "tessel/memory.h"
#include "tessel/vector.h"
#include "tessel/matrix.h"
#include "tessel/pivot.h"
#include "tessel/toolbox.h"
#include "tessel/factor.h"
#include "tessel/sparse.h"
#include "tessel/solvers.h"
#include "tessel/optimize.h"
#include "tessel/spline.h"
#include "tessel/grnn.h"
#include "tessel/width.h"
#include "tessel/model.h"
#include "tessel/density.h"
#include "tessel/well.h"

#endif  // TESSEL_TESSEL_H
