// The host's progress-events interface.
//
// The host implements this class and hands a pointer to its object to the
// long operations (GRNN prediction, density, the matrix file loader), or
// stores it in a matrix or model with SetCallBack. A null pointer means no
// events and no cancellation. The library never creates, copies or deletes
// the host's object; it only calls the slots below on the caller's thread.
//
// Cancellation is requested exactly when both flags are true. The library
// reads them afresh at every poll and never writes them.
//
// A counted run sends Start, then Progress(i, total) for every i > 0 that is
// a multiple of the run's step (100 rows; 1000 lines for the loader), and
// Finish at its normal end. A cancelled run returns -1 without Finish.
#ifndef TESSEL_PROGRESS_H
#define TESSEL_PROGRESS_H

namespace Ostrin {

class IAbsProgressEvents_AutoTime {
public:
    IAbsProgressEvents_AutoTime() : cancelFlagA(false), cancelFlagB(false) {}

    virtual void Reserved0() {}  // slot 0, host-defined; never called by the library
    virtual void Start() = 0;    // slot 1: a counted run begins
    virtual void Progress(unsigned int current, unsigned int total) = 0;  // slot 2
    virtual void Message(const char* text) = 0;  // slot 3: text valid during the call only
    virtual void Reserved4() {}  // slot 4, host-defined; never called by the library
    virtual void Finish() = 0;   // slot 5: normal end of a counted run

    bool cancelFlagA;
    bool cancelFlagB;

protected:
    // No virtual destructor: it would add slots to the table the host relies on.
    ~IAbsProgressEvents_AutoTime() = default;
};

}  // namespace Ostrin

#endif  // TESSEL_PROGRESS_H
