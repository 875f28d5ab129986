#pragma once
// Running a test under the floating-point mode a host sets on the threads that call a plug-in.
// Header-only, so that the host-level tests (which do not link the library) use it too.
#include "imagelib/core/qnfpmode.h"

// What hosts commonly switch on for speed: flush-to-zero and denormals-are-zero.
const QNFPControl kHostFlushMode = {kQNDefaultMXCSR | 0x8040, kQNDefaultX87};
// Every control changed at once: flush-to-zero, denormals-are-zero and rounding toward zero for
// float and double (with the inexact flag already raised), single precision rounding upwards for
// long double.
const QNFPControl kHostOddMode = {0xFFC0 | 0x20, 0x087F};

// Sets a thread's floating-point mode for the life of the object and then puts back what it had.
class ScopedFPControl {
public:
    explicit ScopedFPControl(const QNFPControl& mode) : saved(QNGetFPControl()) { QNSetFPControl(mode); }
    ~ScopedFPControl() { QNSetFPControl(saved); }
    ScopedFPControl(const ScopedFPControl&) = delete;
    ScopedFPControl& operator=(const ScopedFPControl&) = delete;

private:
    QNFPControl saved;
};
