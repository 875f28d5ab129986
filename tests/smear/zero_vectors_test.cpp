/*
 * Checks KXImage::FillZeroVectors, which gives the zero vectors of a two-component field values
 * taken from their non-zero neighbours. The expected result comes from a slow, direct
 * implementation that rescans the whole field before starting a chain and carries its own search
 * code. ZeroField makes the same pseudo-random field twice; one copy goes through the library, the
 * other through RunTranscription, and the two are compared byte by byte. The remaining tests fix
 * the zero bands, a mean worked out by hand, the fields that must stay as they are, and the result
 * when allocations fail.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/smear/kxvectorfield.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace zero_vectors_test
{

namespace
{

// The fill as its rule reads: rescan the whole field for the start of every chain.
template <class T>
struct Transcription {
    KXImage& f;
    // Returns null outside the field. The zero test and the non-zero test both answer false for
    // null, so a neighbour beyond the edge is neither counted nor chosen.
    T* P(int x, int y)
    {
        if (x < 0 || y < 0 || x >= f.width || y >= f.height) return nullptr;
        return reinterpret_cast<T*>(f.PixelAddress(x, y));
    }
    int Count(int x, int y)
    {
        const int dx[8] = {0, 0, 1, -1, -1, -1, 1, 1}, dy[8] = {1, -1, 0, 0, -1, 1, -1, 1};
        int n = 0;
        for (int k = 0; k < 8; ++k)
            if (IsNonZeroVector<T>(P(x + dx[k], y + dy[k]))) ++n;
        return n;
    }
    void Run()
    {
        const int dx[8] = {0, 0, 1, -1, -1, -1, 1, 1}, dy[8] = {1, -1, 0, 0, -1, 1, -1, 1};
        const float offset = std::is_same<T, float>::value ? 0.0f : 0.5f;
        for (;;) {
            // Starting from 0 with a strict comparison rejects zero vectors that have no non-zero
            // neighbour, and gives ties to the first pixel in row order.
            int best = 0, cx = -1, cy = -1;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    if (IsZeroVector<T>(P(x, y)) && Count(x, y) > best) {
                        best = Count(x, y);
                        cx = x;
                        cy = y;
                    }
            // No start is left: the zero vectors are used up, or the field has no non-zero vector
            // to spread from. A chain fills at least one pixel and turns none back, so the outer
            // loop ends.
            if (cx < 0) return;
            for (;;) {
                float s0 = 0, s1 = 0, n = 0;
                const T* first = nullptr;
                for (int k = 0; k < 8; ++k) {
                    const T* q = P(cx + dx[k], cy + dy[k]);
                    if (!IsNonZeroVector<T>(q)) continue;
                    if (!first) first = q;
                    s0 += q[0];
                    s1 += q[1];
                    n += 1;
                }
                T v[2];
                if (std::is_same<T, float>::value) {
                    v[0] = (T)(s0 / n + offset);
                    v[1] = (T)(s1 / n + offset);
                } else {
                    v[0] = (T)(int)(s0 / n + offset);
                    v[1] = (T)(int)(s1 / n + offset);
                }
                // A mean may fall back into the zero band, which would leave the pixel unfilled
                // and make the loops return to it without end. Copying the first non-zero
                // neighbour guarantees progress.
                if (IsZeroVector<T>(v)) std::memcpy(v, first, sizeof v);
                std::memcpy(P(cx, cy), v, sizeof v);
                int nb = 0, nx = 0, ny = 0;
                // The counts are taken after the write, so a zero neighbour sees at least the
                // pixel just filled. The chain therefore breaks only when no zero vector is left
                // around it.
                for (int k = 0; k < 8; ++k)
                    if (IsZeroVector<T>(P(cx + dx[k], cy + dy[k])) && Count(cx + dx[k], cy + dy[k]) > nb) {
                        nb = Count(cx + dx[k], cy + dy[k]);
                        nx = cx + dx[k];
                        ny = cy + dy[k];
                    }
                if (nb == 0) break;
                cx = nx;
                cy = ny;
            }
        }
    }
};

void RunTranscription(KXImage& f)
{
    KXWithPixelType(f.pixelType, [&](auto tag) { Transcription<typename decltype(tag)::type>{f}.Run(); });
}

// A field of zero vectors with non-zero ones scattered at the given density (per 1000), in
// blocks when `blocky`; unless the density is 0, a few more sit just outside the zero band.
void ZeroField(KXImage& f, uint32_t seed, int density, bool blocky)
{
    const float zero = f.pixelType == kKXPixelU8 ? 128 : f.pixelType == kKXPixelU16 ? 32768 : 0;
    // These values lie just past the bands that BandsPerType pins down, so a vector can be
    // non-zero by its second component alone.
    const float near = f.pixelType == kKXPixelU8 ? 130 : f.pixelType == kKXPixelU16 ? 32771 : 0.0301f;
    uint32_t s = seed * 747796405u + 1;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    FillImage(f, [&](int x, int y, int c) {
        if (c > 0) {
            if (c == 1) return (float)(density > 0 && next() % 7 == 0 ? near : zero);
            return 9.0f;
        }
        // In blocky mode the hash depends on the 4 by 3 cell, so its pixels fall on the same side
        // of the density test. Otherwise a pixel draws its own number.
        const uint32_t cell = blocky ? (uint32_t)((x / 4) * 131 + (y / 3) * 71 + seed) * 2654435761u >> 16 : next();
        if (cell % 1000 >= (uint32_t)density) return zero;
        const uint32_t r = next();
        if (f.pixelType == kKXPixelFloat) return ((float)(r % 2001) - 1000.0f) / 500.0f;
        return (float)(r % (f.pixelType == kKXPixelU8 ? 256 : 65536));
    });
}

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

}  // namespace

TEST(ZeroVector, BandsPerType)
{
    // Both components must lie in the band, ends included: 127 to 129, 32760 to 32770 and -0.03 to
    // 0.03. The b vectors miss it at the top in the first component, the c vectors at the bottom
    // in the second.
    const uint8_t a8[2] = {129, 127}, b8[2] = {130, 128}, c8[2] = {128, 126};
    const uint16_t a16[2] = {32770, 32760}, b16[2] = {32771, 32768}, c16[2] = {32768, 32759};
    const float af[2] = {0.03f, -0.03f}, bf[2] = {0.0301f, 0.0f}, cf[2] = {0.0f, -0.0301f};
    EXPECT_TRUE(IsZeroVector(a8));
    EXPECT_FALSE(IsZeroVector(b8));
    EXPECT_FALSE(IsZeroVector(c8));
    EXPECT_TRUE(IsZeroVector(a16));
    EXPECT_FALSE(IsZeroVector(b16));
    EXPECT_FALSE(IsZeroVector(c16));
    EXPECT_TRUE(IsZeroVector(af));
    EXPECT_FALSE(IsZeroVector(bf));
    EXPECT_FALSE(IsZeroVector(cf));
    EXPECT_TRUE(IsNonZeroVector(b8));
    EXPECT_FALSE(IsNonZeroVector(a16));
    EXPECT_FALSE(IsZeroVector((const float*)nullptr));
    EXPECT_FALSE(IsNonZeroVector((const uint8_t*)nullptr));
}

TEST(FillZeroVectors, MeanOfTheNeighbours)
{
    KXImage f(3, 3, 2, kKXPixelU8, 1);
    FillImage(f, [](int x, int y, int c) { return c ? 128.0f : (x == 1 && y == 1 ? 128.0f : 200.0f); });
    f.FillZeroVectors();
    EXPECT_EQ(GetComponent(f, 1, 1, 0), 200);
    EXPECT_EQ(GetComponent(f, 1, 1, 1), 128);

    // Means of 100 and 156 give the zero vector (128, 128): the pixel takes the neighbour that
    // comes first in the order below, above, right, left.
    FillImage(f, [](int, int, int) { return 128.0f; });
    // The centre and the corner (2, 2) both have two non-zero neighbours, and the centre wins
    // because it comes first in row order. Its mean is (100 + 156) / 2 = 128, a zero vector, so it
    // takes 156 from below and not 100 from the right.
    SetComponentValue(f, 2, 1, 0, 100);
    SetComponentValue(f, 1, 2, 0, 156);
    f.FillZeroVectors();
    EXPECT_EQ(GetComponent(f, 1, 1, 0), 156);
    EXPECT_EQ(GetComponent(f, 1, 1, 1), 128);
}

TEST(FillZeroVectors, FieldsWithoutWorkAreUnchanged)
{
    for (int type : kTypes) {
        KXImage f(7, 5, 2, type, 0);
        ZeroField(f, 1, 0, false);
        const auto before = ImageBytes(f);
        f.FillZeroVectors();
        EXPECT_EQ(ImageBytes(f), before) << "type " << type;
    }
    // Fewer than 2 channels, or another pixel type: nothing.
    KXImage one(5, 5, 1, kKXPixelU8, 0), s16(5, 5, 2, kKXPixelS16, 0);
    // Column 0 would spread into the rest if the channel count and the pixel type were not checked
    // first.
    FillImage(one, [](int x, int, int) { return x ? 128.0f : 7.0f; });
    FillImage(s16, [](int x, int, int) { return x ? 0.0f : 700.0f; });
    const auto b1 = ImageBytes(one), b2 = ImageBytes(s16);
    one.FillZeroVectors();
    s16.FillZeroVectors();
    EXPECT_EQ(ImageBytes(one), b1);
    EXPECT_EQ(ImageBytes(s16), b2);
}

TEST(FillZeroVectors, MatchesTheRuleAsWritten)
{
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {1, 6}, {5, 1}, {4, 3}, {7, 6}, {13, 9}, {80, 61}};
    for (int type : kTypes)
        for (const Size& sz : sizes)
            for (int density : {0, 3, 50, 400, 900})
                for (int blocky = 0; blocky < 2; ++blocky) {
                    const uint32_t seed = (uint32_t)(type * 1000 + sz.w * 10 + density + blocky);
                    KXImage f(sz.w, sz.h, 3, type, blocky), want(sz.w, sz.h, 3, type, 0);
                    ZeroField(f, seed, density, blocky);
                    ZeroField(want, seed, density, blocky);
                    f.FillZeroVectors();
                    RunTranscription(want);
                    ASSERT_EQ(ImageBytes(f), ImageBytes(want)) << "type " << type << " " << sz.w << "x" << sz.h
                                                               << " density " << density << (blocky ? " blocks" : "");
                }
}

TEST(FillZeroVectors, WithoutMemoryTheResultIsTheSame)
{
    for (int type : kTypes) {
        KXImage f(30, 20, 2, type, 0), want(30, 20, 2, type, 0);
        ZeroField(f, 4, 60, true);
        ZeroField(want, 4, 60, true);
        want.FillZeroVectors();
        {
            CountingMemHooks hooks(0);  // every allocation fails
            f.FillZeroVectors();
            // A failure must have been counted, or the run would not have reached the code that
            // works without the memory.
            EXPECT_GT(hooks.Failures(), 0);
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
        EXPECT_EQ(ImageBytes(f), ImageBytes(want)) << "type " << type;
        {
            CountingMemHooks hooks(1);  // the second allocation fails
            // The previous call filled the field, so it has to be made afresh before the second
            // run.
            ZeroField(f, 4, 60, true);
            f.FillZeroVectors();
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
        EXPECT_EQ(ImageBytes(f), ImageBytes(want)) << "type " << type;
    }
}

}  // namespace zero_vectors_test
