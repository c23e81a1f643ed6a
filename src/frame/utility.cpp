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

namespace {

// The demonstration's pace: one simulated unit of work per pause, and a
// progress event (with its cancellation poll) once per this many units,
// the step of the library's counted runs.
constexpr std::chrono::milliseconds kWorkPause(10);
constexpr int kProgressStep = 100;

}  // namespace

void FunctionWithCallbackInArgument(int count, int& /*unused*/,
                                    IAbsProgressEvents_AutoTime* callback) {
    if (callback != nullptr) {
        callback->Start();
        callback->Message("Send Message from Lib to UI here.... start...");
    }
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kWorkPause);
        if (callback != nullptr && i > 0 && i % kProgressStep == 0) {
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
