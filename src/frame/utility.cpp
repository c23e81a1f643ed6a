// WaitForIt and FunctionWithCallbackInArgument: a console pause and a
// small demonstration of the progress-events protocol for host developers.
#include <chrono>
#include <cstdio>
#include <thread>

#include "frame/cancel.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

void WaitForIt() {
    std::fputs("Press ENTER to continue . . . ", stderr);
    std::fflush(stderr);
    for (;;) {
        const int c = std::getchar();
        // End of input returns too: a host without a console must not hang.
        if (c == EOF || c == '\n' || c == '\r') return;
    }
}

void FunctionWithCallbackInArgument(int count, int& /*unused*/,
                                    IAbsProgressEvents_AutoTime* callback) {
    if (callback != nullptr) {
        callback->Start();
        callback->Message("Send Message from Lib to UI here.... start...");
    }
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (callback != nullptr && i > 0 && i % 100 == 0) {
            callback->Progress(static_cast<unsigned int>(i), static_cast<unsigned int>(count));
            if (detail::cancel_requested(callback)) break;
        }
    }
    // Unlike the library's real counted runs, the demonstration finishes
    // after a cancellation too.
    if (callback != nullptr) callback->Finish();
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
