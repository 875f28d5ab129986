/*
 * Tests the smear kernels directly, without the driver's preparation, so vectors and lengths are
 * used just as the tests write them. Smear sizes the weight buffer, picks the box or ramp profile
 * and hands the rest of the key to SelectSmearKernel. Most expectations come from PositionSource,
 * whose values reveal which pixels were read and with what weight; S and Mean recompute the same
 * values by hand. The remaining tests cover rounding, image edges, rejected keys, row bands,
 * progress reports, lengths out of range and row layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/core/qnprogress.h"
#include "imagelib/smear/kxsmear.h"
#include "tests/support/fixtures.h"

namespace smear_kernel_test
{

namespace
{

// Chooses one kernel. Weight 0 is the box and any other value the ramp; direction 0 walks one way
// and 1 both ways from the pixel; path 1 is the sign-chosen trace and 2 the field trace.
struct Key {
    int weight, direction, path, bilinear;
};

// Runs the kernel of the key over rows first..last (all rows by default) with a buffer of the
// size the driver gives it.
void Smear(KXImage& dst, const KXImage& src, const KXImage& field, const KXImage& lengths, float maxLength,
           const Key& k, QNIdleAndProgressClass* progress = nullptr, int first = 0, int last = -1)
{
    // The default of -1 cannot be a row, so it can stand for the last one.
    if (last < 0) last = dst.height - 1;
    // A maximum of 4 gives 14 floats. Negative and NaN maxima fail the comparison and get 10,
    // which avoids converting them to size_t. The fill of -1 would distort a mean if the kernel
    // used a weight it had not written.
    std::vector<float> w(maxLength > 0 ? (size_t)maxLength + 10 : 10, -1.0f);
    QNIdleAndProgressClass root;
    // The kernel is handed a progress object in all cases; tests that ignore the reports get a
    // plain one.
    if (!progress) progress = &root;
    if (k.weight == 0)
        SelectSmearKernel<KXSmearBox>(first, last, &dst, &src, &field, &lengths, maxLength, k.direction, k.path,
                                      (uint8_t)k.bilinear, progress, w.data());
    else
        SelectSmearKernel<KXSmearRamp>(first, last, &dst, &src, &field, &lengths, maxLength, k.direction, k.path,
                                       (uint8_t)k.bilinear, progress, w.data());
}

void Uniform(KXImage& img, float a, float b = 0, float c = 0, float d = 0)
{
    FillImage(img, [&](int, int, int ch) { return ch == 0 ? a : ch == 1 ? b : ch == 2 ? c : d; });
}

// A float source whose channels tell positions apart: x^2 + 100 y, x, y and 1.
void PositionSource(KXImage& src)
{
    FillImage(src, [](int x, int y, int c) {
        // The square makes weights visible. With a plain x, a centred walk would average to its
        // start whatever symmetric weights it used; here equal weights on 4, 5 and 6 give 25.67 in
        // row 0 instead of 25. The constant 1 in the last channel shows whether the weights are
        // normalised.
        const float v[4] = {(float)(x * x + 100 * y), (float)x, (float)y, 1.0f};
        return v[c];
    });
}
// Has to stay the same formula as channel 0 of PositionSource.
float S(int x, int y) { return (float)(x * x + 100 * y); }

// The weighted mean of channel 0 of PositionSource over (offset along x, weight) pairs from x.
float Mean(int x, int y, std::initializer_list<std::pair<int, float>> samples)
{
    float sum = 0, total = 0;
    for (const auto& s : samples) {
        // Samples are added in the order listed. Float sums depend on that order, and some tests
        // compare exactly, so lists should follow the walk.
        sum += s.second * S(x + s.first, y);
        total += s.second;
    }
    // Multiplying by the reciprocal can differ from a division in the last bit, which matters to
    // the tests that use EXPECT_EQ on this result.
    return sum * (1.0f / total);
}

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

}  // namespace

TEST(SmearKernel, WeightsAlongAUniformField)
{
    // With every vector (1, 0) the three path modes and both samplings walk the same points.
    struct Case {
        // Whole steps weigh 1 in the box and count down to 1 in the ramp; one more step weighs the
        // fraction left over. Length 2.5 thus gives 1, 1, 1, 0.5 or 3, 2, 1, 0.5. Direction 1
        // halves the length for each side, so 5 gives 2.5 each way, with the centre counted once.
        // Samples beyond the image drop out of both sum and total: from x = 7 in a width of 10,
        // just 8 and 9 follow.
        int x;
        float length;
        int weight, direction;
        std::initializer_list<std::pair<int, float>> samples;
    } cases[] = {
        {2, 2.5f, 0, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5f}}},                                // W = 3.5
        {2, 2.5f, 1, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0.5f}}},                                // W = 6.5
        {5, 5.0f, 0, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5f}, {-1, 1}, {-2, 1}, {-3, 0.5f}}},  // W = 6
        {5, 5.0f, 1, 1, {{0, 3}, {1, 2}, {2, 1}, {3, 0.5f}, {-1, 2}, {-2, 1}, {-3, 0.5f}}},  // W = 10
        {4, 2.0f, 0, 0, {{0, 1}, {1, 1}, {2, 1}}},                                           // weight 0 at 3
        {4, 0.0f, 1, 1, {{0, 1}}},
        {7, 5.0f, 0, 0, {{0, 1}, {1, 1}, {2, 1}}},  // the walk leaves after two samples
        {1, 4.0f, 1, 1, {{0, 3}, {1, 2}, {2, 1}, {-1, 2}}},
    };
    KXImage src(10, 3, 4, kKXPixelFloat, 0), field(10, 3, 2, kKXPixelFloat, 1), len(10, 3, 1, kKXPixelFloat, 0);
    PositionSource(src);
    Uniform(field, 1.0f, 0.0f);
    for (const Case& c : cases)
        for (int path = 0; path < 3; ++path)
            for (int bilinear = 0; bilinear < 2; ++bilinear) {
                SCOPED_TRACE(testing::Message()
                             << "x " << c.x << " L " << c.length << " weight " << c.weight << " direction "
                             << c.direction << " path " << path << " bilinear " << bilinear);
                KXImage dst(10, 3, 4, kKXPixelFloat, 0);
                Uniform(len, c.length);
                // The maximum of 5 equals the longest length in the table, so no case is altered
                // by clamping.
                Smear(dst, src, field, len, 5.0f, {c.weight, c.direction, path, bilinear});
                EXPECT_FLOAT_EQ(GetComponent(dst, c.x, 1, 0), Mean(c.x, 1, c.samples));
                EXPECT_FLOAT_EQ(GetComponent(dst, c.x, 1, 3), 1.0f);
            }
}

TEST(SmearKernel, ZeroVectorsAndZeroLengthsGiveTheSource)
{
    for (int type : kTypes)
        for (int path = 0; path < 3; ++path) {
            KXImage src(9, 7, 4, type, 1), dst(9, 7, 4, type, 0), field(9, 7, 2, kKXPixelFloat, 0);
            KXImage len(9, 7, 1, kKXPixelFloat, 0);
            FillNoise(src, 3);
            // With a length of 0 the vectors must not matter, so noise serves as well as anything.
            FillNoise(field, 4);
            Uniform(len, 0.0f);
            Smear(dst, src, field, len, 4, {1, 1, path, 1});
            EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << type << " path " << path;
            if (type == kKXPixelFloat) continue;  // a float mean of n equal values may round
            Uniform(field, 0.0f, 0.0f);
            Uniform(len, 3.7f);
            // A zero vector keeps each sample on the starting pixel. The weights, 1 + 2 * (1 +
            // 0.85) = 4.7 in total, then average equal values, and integer rounding restores the
            // original.
            Smear(dst, src, field, len, 4, {0, 1, path, 0});
            EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << type << " path " << path;
        }
}

TEST(SmearKernel, SignChosenTraceFollowsAlternatingVectors)
{
    // (10, 5) holds (1, 0), (11, 5) holds (-1, 0), (12, 5) holds (1, 0): the trace takes the
    // sign that leads away from where it came from and goes on in a straight line.
    KXImage src(20, 10, 4, kKXPixelFloat, 0), field(20, 10, 2, kKXPixelFloat, 0), len(20, 10, 1, kKXPixelFloat, 0);
    PositionSource(src);
    // Even columns point right and odd ones left, so neighbouring vectors are opposite everywhere
    // in a row.
    FillImage(field, [](int x, int, int c) { return c ? 0.0f : (x % 2 ? -1.0f : 1.0f); });
    Uniform(len, 2.5f);
    // Four different pixels, 10 to 13, show that the walk did not turn back at the reversed vector
    // in column 11.
    const float want = Mean(10, 5, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5f}});
    for (int bilinear = 0; bilinear < 2; ++bilinear) {
        KXImage dst(20, 10, 4, kKXPixelFloat, 0);
        Smear(dst, src, field, len, 4, {0, 0, 1, bilinear});
        EXPECT_EQ(GetComponent(dst, 10, 5, 0), want);
        // The field trace takes the vectors as they are and goes back and forth instead.
        Smear(dst, src, field, len, 4, {0, 0, 2, bilinear});
        // The walk goes from 10 to 11, back to 10 and again to 11, where the last sample weighs
        // 0.5.
        EXPECT_EQ(GetComponent(dst, 10, 5, 0), Mean(10, 5, {{0, 1}, {1, 1}, {0, 1}, {1, 0.5f}}));
    }
    // A vector perpendicular to the last step is taken as -u; a zero vector keeps the walk.
    FillImage(field, [](int x, int, int c) { return x == 10 ? (c ? 0.0f : 1.0f) : (c ? 1.0f : 0.0f); });
    KXImage dst(20, 10, 4, kKXPixelFloat, 0);
    Smear(dst, src, field, len, 4, {0, 0, 1, 0});
    // The first step (1, 0) reaches (11, 5), whose vector (0, 1) is perpendicular to it and is
    // therefore negated, leading to (11, 4). There (0, 1) opposes the last step (0, -1), is
    // negated again and leads to (11, 3).
    EXPECT_FLOAT_EQ(GetComponent(dst, 10, 5, 0), (S(10, 5) + S(11, 5) + S(11, 4) + 0.5f * S(11, 3)) / 3.5f);
    SetComponentValue(field, 11, 5, 1, 0.0f);
    Smear(dst, src, field, len, 4, {0, 0, 1, 0});
    // With the vector at (11, 5) now zero, the walk stays there, but its remaining samples still
    // count with their usual weights.
    EXPECT_FLOAT_EQ(GetComponent(dst, 10, 5, 0), (S(10, 5) + S(11, 5) + S(11, 5) + 0.5f * S(11, 5)) / 3.5f);
}

TEST(SmearKernel, FieldTraceFollowsTheStreamline)
{
    KXImage src(20, 10, 4, kKXPixelFloat, 1), field(20, 10, 2, kKXPixelFloat, 0), len(20, 10, 1, kKXPixelFloat, 0);
    PositionSource(src);
    auto set = [&](int x, int y, float vx, float vy) {
        SetComponentValue(field, x, y, 0, vx);
        SetComponentValue(field, x, y, 1, vy);
    };
    // (10, 5) holds (1, 0), (11, 5) holds (0, 1), (11, 6) holds (1, 0).
    Uniform(field, 0.0f, 0.0f);
    set(10, 5, 1, 0);
    set(11, 5, 0, 1);
    set(11, 6, 1, 0);
    Uniform(len, 2.5f);
    KXImage dst(20, 10, 4, kKXPixelFloat, 0);
    Smear(dst, src, field, len, 4, {0, 0, 2, 0});
    // Each step uses the vector of the pixel just reached: right to (11, 5), down to (11, 6),
    // right to (12, 6). Written with the reciprocal and in walking order because the comparison is
    // exact.
    EXPECT_EQ(GetComponent(dst, 10, 5, 0), (S(10, 5) + S(11, 5) + S(11, 6) + 0.5f * S(12, 6)) * (1.0f / 3.5f));
    // Centred, L = 4: forward (11, 5), (12, 5); backward (9, 5), (8, 5); the third points on both
    // sides weigh 0.
    Uniform(field, 0.0f, 0.0f);
    set(10, 5, 1, 0);
    set(9, 5, 1, 0);
    set(11, 5, 1, 0);
    set(8, 5, 1, 1);
    Uniform(len, 4.0f);
    Smear(dst, src, field, len, 4, {0, 1, 2, 0});
    // The backward walk subtracts vectors: (1, 0) leads from 10 to 9 and from 9 to 8. The diagonal
    // vector at (8, 5) and the zero vector at (12, 5) could only affect the third points, whose
    // weight is 0, so five samples of weight 1 remain.
    EXPECT_FLOAT_EQ(GetComponent(dst, 10, 5, 0), (S(10, 5) + S(11, 5) + S(12, 5) + S(9, 5) + S(8, 5)) / 5);
}

TEST(SmearKernel, IntegerRoundingAndBilinearEdges)
{
    // Means of 127.5 and 127.49 (lengths 1 and 0.96 between 127 and 128).
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        KXImage src(4, 2, 4, type, 0), dst(4, 2, 4, type, 0), field(4, 2, 2, kKXPixelFloat, 0);
        KXImage len(4, 2, 1, kKXPixelFloat, 0);
        FillImage(src, [](int x, int, int) { return x % 2 ? 128.0f : 127.0f; });
        Uniform(field, 1.0f, 0.0f);
        // Row 0 averages 127 and 128 to 127.5, which rounds up. Row 1 gives (127 + 0.96 * 128) /
        // 1.96 = 127.49, which rounds down.
        FillImage(len, [](int, int y, int) { return y ? 0.96f : 1.0f; });
        Smear(dst, src, field, len, 2, {0, 0, 0, 0});
        EXPECT_EQ(GetComponent(dst, 0, 0, 2), 128) << type;
        EXPECT_EQ(GetComponent(dst, 0, 1, 2), 127) << type;
    }
    // Bilinear samples between pixels, on the last column and on the last row.
    KXImage src(6, 4, 4, kKXPixelFloat, 1), field(6, 4, 2, kKXPixelFloat, 0), len(6, 4, 1, kKXPixelFloat, 0);
    PositionSource(src);
    Uniform(len, 1.0f);
    KXImage dst(6, 4, 4, kKXPixelFloat, 0);
    // Column 4 steps by a whole pixel to land exactly on the last column, where no right neighbour
    // exists to blend with; the other columns step by a quarter.
    FillImage(field, [](int x, int, int c) { return c ? 0.0f : (x == 4 ? 1.0f : 0.25f); });
    Smear(dst, src, field, len, 2, {0, 0, 0, 1});
    // The second sample lies at x = 2.25 and blends 104 and 109 to 105.25, so the mean is 104.625.
    EXPECT_FLOAT_EQ(GetComponent(dst, 2, 1, 0), (S(2, 1) + 0.75f * S(2, 1) + 0.25f * S(3, 1)) / 2);
    EXPECT_FLOAT_EQ(GetComponent(dst, 4, 1, 0), (S(4, 1) + S(5, 1)) / 2);
    EXPECT_FLOAT_EQ(GetComponent(dst, 5, 1, 0), (S(5, 1) + S(5, 1)) / 2);  // (5.25, 1) is outside
    // The same checks along y: row 2 samples halfway to the last row, while row 3 would step to
    // 3.5, outside the image, and keeps its own value.
    FillImage(field, [](int, int, int c) { return c ? 0.5f : 0.0f; });
    Smear(dst, src, field, len, 2, {0, 0, 0, 1});
    EXPECT_FLOAT_EQ(GetComponent(dst, 1, 2, 0), (S(1, 2) + 0.5f * S(1, 2) + 0.5f * S(1, 3)) / 2);
    EXPECT_FLOAT_EQ(GetComponent(dst, 1, 3, 0), S(1, 3));
    // Images one pixel wide or high are read in their only column or row.
    for (int wide = 0; wide < 2; ++wide) {
        const int w = wide ? 5 : 1, h = wide ? 1 : 5;
        KXImage s(w, h, 4, kKXPixelU8, 0), d(w, h, 4, kKXPixelU8, 0), f(w, h, 2, kKXPixelFloat, 0);
        KXImage l(w, h, 1, kKXPixelFloat, 0);
        FillImage(s, [](int x, int y, int) { return (float)(10 * (x + y)); });
        // The vector points along the longer side, the one direction in which there is anything to
        // blend.
        FillImage(f, [&](int, int, int c) { return (c == 0) == (wide == 1) ? 0.5f : 0.0f; });
        Uniform(l, 2.0f);
        for (int path = 0; path < 3; ++path) {
            // Length 2 split over both sides gives one step of 0.5 each way. Around position 2 the
            // samples are 15, 20 and 25, so the mean is 20 if both sides are read properly.
            Smear(d, s, f, l, 2, {0, 1, path, 1});
            EXPECT_EQ(GetComponent(d, wide ? 2 : 0, wide ? 0 : 2, 0), 20) << wide << " " << path;
        }
    }
}

TEST(SmearKernel, KeysThatSelectNothingWriteNothing)
{
    KXImage src(5, 4, 4, kKXPixelU8, 0), field(5, 4, 2, kKXPixelFloat, 0), len(5, 4, 1, kKXPixelFloat, 0);
    FillNoise(src, 1);
    Uniform(field, 1.0f, 0.0f);
    Uniform(len, 2.0f);
    // Each key has one value out of range: direction, path or sampling. Direction 2 selects
    // nothing here although the driver accepts it, so the driver has to translate it before the
    // selection.
    const Key keys[] = {{0, 2, 0, 0}, {0, -1, 0, 0}, {1, 0, 3, 0}, {0, 1, -1, 0}, {0, 0, 0, 2}, {1, 1, 2, 255}};
    for (const Key& k : keys) {
        KXImage dst(5, 4, 4, kKXPixelU8, 0);
        FillImage(dst, [](int, int, int) { return 77.0f; });
        Smear(dst, src, field, len, 2, k);
        for (uint8_t b : ImageBytes(dst)) ASSERT_EQ(b, 77);
    }
    // Signed 8-bit images have no kernel, so even a valid key must leave the destination alone.
    KXImage s8(5, 4, 4, kKXPixelS8, 0), d8(5, 4, 4, kKXPixelS8, 0);
    FillImage(d8, [](int, int, int) { return 5.0f; });
    Smear(d8, s8, field, len, 2, {0, 0, 0, 0});
    for (uint8_t b : ImageBytes(d8)) ASSERT_EQ(b, 5);
}

TEST(SmearKernel, BandsProgressAndAbort)
{
    // Keeps each reported value and can fail on a chosen report. The count is at least 1 when
    // compared, so the default of -1 never throws.
    struct Recorder : QNIdleAndProgressClass {
        void ProgressIdle(float f) override
        {
            seen.push_back(f);
            if ((int)seen.size() == throwAt) throw kKXErrAborted;
        }
        std::vector<float> seen;
        int throwAt = -1;
    };
    KXImage src(6, 8, 4, kKXPixelU8, 0), field(6, 8, 2, kKXPixelFloat, 0), len(6, 8, 1, kKXPixelFloat, 0);
    FillNoise(src, 2);
    Uniform(field, 0.0f, 1.0f);
    Uniform(len, 3.0f);
    KXImage dst(6, 8, 4, kKXPixelU8, 0);
    Uniform(dst, 9, 9, 9, 9);
    Recorder one;
    Smear(dst, src, field, len, 3, {0, 0, 0, 0}, &one, 3, 3);  // one row: written, no report
    EXPECT_TRUE(one.seen.empty());
    // A row holds 6 pixels of 4 bytes, hence 24. The neighbouring rows 2 and 4 are checked next to
    // show that the band's limits are kept.
    EXPECT_NE(std::vector<uint8_t>(dst.Row(3), dst.Row(3) + 24), std::vector<uint8_t>(24, 9));
    EXPECT_EQ(GetComponent(dst, 0, 2, 3), 9);
    EXPECT_EQ(GetComponent(dst, 0, 4, 3), 9);

    Recorder band;
    Smear(dst, src, field, len, 3, {0, 0, 0, 0}, &band, 2, 6);
    // Progress is measured within the band as (y - first) / (last - first): row 3 of the band 2 to
    // 6 reports 1 / 4.
    EXPECT_EQ(band.seen, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    // The third report fails: rows 0 and 1 are written, the rest of the band is not.
    Uniform(dst, 9, 9, 9, 9);
    Recorder abort;
    abort.throwAt = 3;
    try {
        Smear(dst, src, field, len, 3, {1, 1, 2, 1}, &abort);
        ADD_FAILURE() << "no abort";
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    // Row 2 belongs to the failing third report and is still 9, so a row is reported before it is
    // written.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(GetComponent(dst, 2, y, 0) == 9, y >= 2) << y;
}

TEST(SmearKernel, LengthsOutsideTheirRangeAreClamped)
{
    // Lengths above the maximum smear as the maximum, negative and NaN lengths as 0; a negative
    // or NaN maximum counts as 0. Every walk stays within the band's weight buffer.
    KXImage src(12, 5, 4, kKXPixelFloat, 0), field(12, 5, 2, kKXPixelFloat, 0), len(12, 5, 1, kKXPixelFloat, 0);
    PositionSource(src);
    Uniform(field, 1.0f, 0.0f);
    KXImage want(12, 5, 4, kKXPixelFloat, 0), dst(12, 5, 4, kKXPixelFloat, 0);
    for (int path = 0; path < 3; ++path)
        for (int weight = 0; weight < 2; ++weight) {
            const Key k{weight, 1, path, 1};
            Uniform(len, 3.0f);
            // The reference uses a length equal to the maximum, which is what the larger lengths
            // must be reduced to.
            Smear(want, src, field, len, 3, k);
            for (float big : {3.5f, 1e9f, std::numeric_limits<float>::infinity()}) {
                Uniform(len, big);
                Smear(dst, src, field, len, 3, k);
                EXPECT_EQ(ImageBytes(dst), ImageBytes(want)) << big;
            }
            for (float small : {-1.0f, -4.0f, std::nanf("")}) {
                Uniform(len, small);
                Smear(dst, src, field, len, 3, k);
                // At length 0 the sole weight is 1 in both profiles, so even float pixels return
                // bit for bit.
                EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << small;
            }
            Uniform(len, 2.0f);
            for (float max : {-1.0f, std::nanf("")}) {
                // The length of 2 would smear on its own; the source comes back because the
                // maximum counts as 0 and limits it.
                Smear(dst, src, field, len, max, k);
                EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << max;
            }
        }
}

TEST(SmearKernel, RowOrderAndPadding)
{
    // Bottom-up and padded images are read and written through their own row steps.
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        // Source and destination get opposite row orders and different padding, as do the field
        // and lengths below, so a row step taken from the wrong image would show up.
        PaddedImage src(7, 6, 4, kKXPixelU16, bottomUp, 6), dst(7, 6, 4, kKXPixelU16, 1 - bottomUp, 10);
        PaddedImage field(7, 6, 2, kKXPixelFloat, bottomUp, 4), len(7, 6, 1, kKXPixelFloat, 1 - bottomUp, 8);
        KXImage src2(7, 6, 4, kKXPixelU16, 0), dst2(7, 6, 4, kKXPixelU16, 0), field2(7, 6, 2, kKXPixelFloat, 0);
        KXImage len2(7, 6, 1, kKXPixelFloat, 0);
        FillNoise(*src.image, 5);
        FillNoise(src2, 5);
        FillImage(*field.image, [](int x, int y, int c) { return c ? 0.3f * (y % 3) - 0.3f : 0.7f - 0.2f * (x % 4); });
        FillImage(field2, [](int x, int y, int c) { return c ? 0.3f * (y % 3) - 0.3f : 0.7f - 0.2f * (x % 4); });
        // Lengths run from 0 to 3 across the 7 columns and so just reach the maximum passed to the
        // kernel.
        FillImage(*len.image, [](int x, int, int) { return 0.5f * x; });
        FillImage(len2, [](int x, int, int) { return 0.5f * x; });
        for (int path = 0; path < 3; ++path) {
            Smear(*dst.image, *src.image, *field.image, *len.image, 3, {1, 1, path, 1});
            Smear(dst2, src2, field2, len2, 3, {1, 1, path, 1});
            // The plain images with the same content serve as the reference for each path.
            EXPECT_EQ(ImageBytes(*dst.image), ImageBytes(dst2));
            EXPECT_TRUE(dst.PaddingIntact());
        }
    }
}

}  // namespace smear_kernel_test
