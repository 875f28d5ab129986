#pragma once
// The floating-point control state the library computes under. Hosts often switch on
// flush-to-zero and denormals-are-zero for speed (or change the rounding, or the x87 precision),
// and the threads they start inherit it. The library's results are defined for the default state,
// and its float and double arithmetic (SSE) and its long double sums (x87) would follow whatever
// the thread has: a subnormal result, for instance, would become zero on the vector path and stay
// on the extended one. Work that must give the defined result runs inside a QNDefaultFPMode.
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QN_HAVE_FP_CONTROL 1
#endif

// A thread's floating-point control state: the SSE control and status register (rounding,
// flush-to-zero, denormals-are-zero, exception masks and the sticky exception flags) and the x87
// control word (precision, rounding, exception masks).
struct QNFPControl {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
};

// Round to nearest, no flushing, every exception masked, no flag raised; x87 extended precision.
const uint32_t kQNDefaultMXCSR = 0x1F80;
const uint16_t kQNDefaultX87 = 0x037F;
// The sticky exception flags of MXCSR: status, not control.
const uint32_t kQNMXCSRFlags = 0x3F;

inline QNFPControl QNGetFPControl()
{
    QNFPControl c;
#ifdef QN_HAVE_FP_CONTROL
    c.mxcsr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(c.x87));
#endif
    return c;
}

inline void QNSetFPControl(const QNFPControl& c)
{
#ifdef QN_HAVE_FP_CONTROL
    _mm_setcsr(c.mxcsr);
    __asm__ __volatile__("fldcw %0" : : "m"(c.x87));
#else
    (void)c;
#endif
}

// While alive, the thread computes under the default state; on the way out (an exception
// included) it gets back exactly the state it had on entry, flags included. Two register reads
// when the thread already has the default state, one write of each register that differs
// otherwise: cheap enough for every band of every dispatch. Wrap calls (a band worker, an action)
// rather than inline arithmetic: the compiler knows nothing of the state, and only a call keeps
// the work on its side of the switch.
class QNDefaultFPMode {
public:
    QNDefaultFPMode() noexcept : saved(QNGetFPControl())
    {
#ifdef QN_HAVE_FP_CONTROL
        if ((saved.mxcsr & ~kQNMXCSRFlags) != kQNDefaultMXCSR) _mm_setcsr(kQNDefaultMXCSR);
        if (saved.x87 != kQNDefaultX87) {
            const uint16_t cw = kQNDefaultX87;
            __asm__ __volatile__("fldcw %0" : : "m"(cw));
        }
#endif
    }
    ~QNDefaultFPMode()
    {
#ifdef QN_HAVE_FP_CONTROL
        const QNFPControl now = QNGetFPControl();
        if (now.mxcsr != saved.mxcsr) _mm_setcsr(saved.mxcsr);
        if (now.x87 != saved.x87) __asm__ __volatile__("fldcw %0" : : "m"(saved.x87));
#endif
    }
    QNDefaultFPMode(const QNDefaultFPMode&) = delete;
    QNDefaultFPMode& operator=(const QNDefaultFPMode&) = delete;

private:
    QNFPControl saved;
};
