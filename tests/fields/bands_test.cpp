// Every banded field operation gives the same bytes with one CPU and with eight.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/fields/kxfields.h"
#include "tests/support/fixtures.h"

namespace bands_test
{

namespace
{

const int W = 150, H = 132;  // several bands of columns and of rows

// Runs op on a fresh destination filled with noise (its own row order) from a noisy source
// (the other row order), returning the destination's bytes.
void ExpectBandInvariant(const char* what, int type, int channels,
                         const std::function<void(KXImage* dst, const KXImage* src)>& op, int dstHeight = H)
{
    SCOPED_TRACE(what);
    ExpectSameWith1And8CPUs([&] {
        KXImage src(W, H, channels, type, 1), dst(W, dstHeight, channels, type, 0);
        FillNoise(src, 11);
        FillNoise(dst, 12);
        op(&dst, &src);
        return ImageBytes(dst);
    });
}

}  // namespace

TEST(FieldBands, SameBytesWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        ExpectBandInvariant("copy field rows", type, 4, [](KXImage* d, const KXImage* s) { KXCopyFieldRows(d, s, 3); });
        ExpectBandInvariant("copy field from", type, 3, [](KXImage* d, const KXImage* s) { d->CopyFieldFrom(s, 2); });
        ExpectBandInvariant("interleave", type, 4, [](KXImage* d, const KXImage* s) {
            KXImage second(W, H, 4, s->pixelType, 0);
            FillNoise(second, 5);
            KXInterleaveFields(s, &second, d, 2);
        });
        ExpectBandInvariant("duplicate", type, 1, [](KXImage* d, const KXImage*) { KXDuplicateFieldLines(d, 3); });
        ExpectBandInvariant("interpolate", type, 3, [](KXImage* d, const KXImage*) { KXInterpolateFieldLines(d, 2); });
        for (int method = 1; method <= 4; ++method)
            for (int s : {2, 3})
                ExpectBandInvariant("deinterlace", type, 4,
                                    [&](KXImage* d, const KXImage* src) { d->Deinterlace(src, method, s); });
        ExpectBandInvariant("comb filter", type, 4, [](KXImage* d, const KXImage* s) { KXCombFilter(d, s, 0.8f, 1); });
        ExpectBandInvariant("comb filter field", type, 3,
                            [](KXImage* d, const KXImage* s) { KXCombFilter(d, s, 0.6f, 3); });
        ExpectBandInvariant("comb blend", type, 4, [](KXImage* d, const KXImage* s) { KXCombBlend(d, s, 0.7f); });
        ExpectBandInvariant("remove combing", type, 4, [](KXImage* d, const KXImage* s) {
            KXImage work(W, H, 4, s->pixelType, 0), mask(W, H, 1, kKXPixelU8, 1);
            FillNoise(mask, 3);
            KXCopyImage(d, s);
            KXRemoveCombing(d, s, &work, 1.4f, 0, &mask);
        });
        // split and weave band the field's rows; the other type converts
        const int other = type == kKXPixelFloat ? kKXPixelU8 : kKXPixelFloat;
        ExpectBandInvariant("weave", type, 4, [&](KXImage* d, const KXImage* s) {
            KXImage field(W, H / 2, 4, other, 1);
            FillNoise(field, 4);
            KXFieldToFrame(d, &field, 2, 1);
            (void)s;
        });
        ExpectBandInvariant(
            "split", type, 4, [&](KXImage* d, const KXImage* s) { KXFrameToField(d, s, 3); }, H / 2);
    }
}

}  // namespace bands_test
