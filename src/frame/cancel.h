// The cancellation poll of the counted runs. Internal; hosts only set the
// two flags of their progress-events object.
#ifndef TESSEL_SRC_FRAME_CANCEL_H
#define TESSEL_SRC_FRAME_CANCEL_H

#include "tessel/progress.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// True when the host asks for a cancellation: both flags set. Read afresh
// at every poll, never written.
inline bool cancel_requested(const IAbsProgressEvents_AutoTime* cb) {
    return cb != nullptr && cb->cancelFlagA && cb->cancelFlagB;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FRAME_CANCEL_H
