#pragma once
// The parts of the hole fill (kxholefill.cpp) and what they share: the reductions down the
// pyramid (kxholefill_reduce.cpp), the finest level -- level 1 blurred where level 0 reads it,
// and level 0 filled at its holes (kxholefill_level0.cpp) -- and the reads of a level above.
#include <atomic>
#include <cstddef>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/flow/kxholefill_scratch.h"
#include "imagelib/flow/kxsinglechannelfill.h"

namespace kxholefill {

// Floats widened to doubles (exactly), two at a time.
inline void Widen(const float* s, double* d, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 f = _mm_loadu_ps(s + i);
        _mm_storeu_pd(d + i, _mm_cvtps_pd(f));
        _mm_storeu_pd(d + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
#endif
    for (; i < n; ++i) d[i] = s[i];
}

// KXFillLerp on four channels at once, lane by lane the same arithmetic.
inline KXFloat4 FillLerp4(KXFloat4 s00, KXFloat4 s10, KXFloat4 s01, KXFloat4 s11, KXFloat4 tx, KXFloat4 ty)
{
    const KXFloat4 top = s00 + tx * (s10 - s00), bottom = s01 + tx * (s11 - s01);
    return top + ty * (bottom - top);
}

// Corner-aligned bilinear reads of level 1 at level-0 pixels, as KXFillUpsample computes them.
struct Upsampler {
    Upsampler(const KXImage* src, int w, int h) : src(src), C(src->channels), rx(KXFillUpsampleRatio(src->width, w)),
                                                    ry(KXFillUpsampleRatio(src->height, h))
    {
    }
    KXFillAxis Column(int x) const { return KXFillUpsampleAxis((float)x * rx, src->width); }
    KXFillAxis Row(int y) const { return KXFillUpsampleAxis((float)y * ry, src->height); }
    float At(const KXFillAxis& ax, const KXFillAxis& ay, int c) const
    {
        const float* r0 = src->RowAs<float>(ay.i0);
        const float* r1 = src->RowAs<float>(ay.i1);
        return KXFillLerp(r0[ax.i0 * C + c], r0[ax.i1 * C + c], r1[ax.i0 * C + c], r1[ax.i1 * C + c], ax.t, ay.t);
    }
    const KXImage* src;
    int C;
    float rx, ry;
};

// Abort polls inside one pass of the fill, whose bands run apart: the band on the calling thread
// asks the fill's progress every kPollRows rows, at the fraction the fill has reached, so that a
// poll moves nothing; once it is told to abort, the other bands stop at their next poll. Without
// a progress object nothing is polled.
class PassPolls {
public:
    static const int kPollRows = 8;

    explicit PassPolls(QNIdleAndProgressClass* progress) : progress(progress), at(progress ? progress->current : 0.0f)
    {
    }
    PassPolls(const PassPolls&) = delete;
    PassPolls& operator=(const PassPolls&) = delete;

    class Band {
    public:
        Band(PassPolls& pass, bool onCallingThread) : pass(pass), band(pass.progress, onCallingThread, &pass.abortFlag)
        {
        }
        // Row r of the band's walk (0 its first): polls on every kPollRows-th.
        void Row(int r)
        {
            if (pass.progress && r % kPollRows == 0) band.ProgressIdle(pass.at);
        }

    private:
        PassPolls& pass;
        QNIldeAndProgressMPInterruptible band;
    };

private:
    QNIdleAndProgressClass* progress;
    float at;
    std::atomic<int> abortFlag{0};
};

// Level 1 (`value`, `weight`) from level 0: `img` with the pixels `miss` marks (a byte per
// pixel, not 0) missing.
void ReduceLevel0(const KXImage* img, const KXImage* miss, KXImage* value, KXImage* weight, float* scratch,
                  std::size_t scratchFloats, QNIdleAndProgressClass* progress);
// Level k + 1 (`value`, `weight`) from level k (`v`, `w`).
void ReduceLevel(const KXImage* v, const KXImage* w, KXImage* value, KXImage* weight, float* scratch,
                 std::size_t scratchFloats, QNIdleAndProgressClass* progress);
// Level 1 blurred where level 0 reads it; `need` a byte per pixel of level 1 (see the definition).
void BlurLevel1ForHoles(KXImage* v1, uint8_t* need, const KXImage* miss, int W, int H, float* scratch,
                        std::size_t scratchFloats, QNIdleAndProgressClass* progress);
// Level 0 filled at its holes from level 1, in the image's own pixel type.
void FillLevel0(KXImage* img, const KXImage* miss, const KXImage* level1, float* scratch, std::size_t scratchFloats,
                QNIdleAndProgressClass* progress);
// Each polls for an abort through `progress` (or null) inside its passes (see PassPolls).

}  // namespace kxholefill
