/*
 * Draws single triangles through the forward warp's triangle kernels into small images and checks
 * the pixels and hit counts they leave. Canvas holds a cleared target and a one-byte counter per
 * pixel; Draw hands both to a kernel, and Splat uses Draw to land one fragment on a chosen pixel.
 * Some tests seed the target or the counter before drawing, then read them back. The Last kernels
 * composite a fragment over the stored pixel, while the Avg kernels use the count as the weight of
 * a running mean, so for them target and counter must stay in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbandwrites.h"
#include "imagelib/forward/kxwarptrivertex.h"

namespace warptrivertex_test
{

namespace {

// A cleared target and counter of w x h.
struct Canvas {
    // Both images are owned here and have the same size, so a pixel and its count share
    // coordinates. The counter is 8-bit and made with bottomUp 0 whatever the target's type and
    // row order.
    std::unique_ptr<KXImage2> target, counter;
    Canvas(int w, int h, int type, int bottomUp = 0)
        : target(QN_NEW KXImage2(1, w, h, 4, type, bottomUp)), counter(QN_NEW KXImage2(1, w, h, 1, kKXPixelU8, 0))
    {
        // Cleared through Row, so the target's row order does not matter, and nothing is assumed
        // about bytes between the end of one row and the start of the next.
        for (int y = 0; y < h; ++y) {
            std::memset(target->Row(y), 0, (size_t)w * target->bytesPerPixel);
            std::memset(counter->Row(y), 0, (size_t)w);
        }
    }
    // Gives the stored number as a float without rescaling: an 8-bit 255 reads as 255, not 1.
    float Get(int x, int y, int c) const
    {
        return KXReaderForType(target->pixelType)(target->Row(y) + x * target->bytesPerPixel +
                                                  c * target->bytesPerComponent);
    }
    // Leaves the counter alone, so a pixel set here still counts as not yet drawn.
    void Set(int x, int y, const float (&v)[4])
    {
        for (int c = 0; c < 4; ++c)
            KXWriterForType(target->pixelType)(
                target->Row(y) + x * target->bytesPerPixel + c * target->bytesPerComponent, v[c]);
    }
    int Count(int x, int y) const { return counter->Row(y)[x]; }
    std::vector<float> Pixel(int x, int y) const { return {Get(x, y, 0), Get(x, y, 1), Get(x, y, 2), Get(x, y, 3)}; }
    // The last row handed to the kernel is the target's own, so the canvas height decides whether
    // a triangle's closing row is drawn. Leave locks null when one thread draws; threads sharing a
    // canvas must share one mutex array.
    void Draw(WarpTriVertexFunction& k, const WarpColorVertex* c, QNMP_Mutex** locks = nullptr)
    {
        const WarpBandWrites writes{locks};
        k(c, target.get(), counter.get(), target->lastColumn, target->lastRow, &writes);
    }
    // One fragment of colour v at pixel (x, y): a triangle whose only drawn pixel it is.
    void Splat(WarpTriVertexFunction& k, int x, int y, const float (&v)[4])
    {
        // Equal corner colours make interpolation give v back. For (1, 1) the corners are (1, 1),
        // (1.5, 1) and (1, 2): row 1 spans columns 1 to 1.5 and covers pixel 1 alone, and row 2
        // holds just the tip, which is not drawn.
        const WarpColorVertex c[3] = {{(float)x, (float)y, {v[0], v[1], v[2], v[3]}},
                                      {x + 0.5f, (float)y, {v[0], v[1], v[2], v[3]}},
                                      {(float)x, y + 1.0f, {v[0], v[1], v[2], v[3]}}};
        Draw(k, c);
    }
    std::vector<std::vector<int>> Coverage() const
    {
        std::vector<std::vector<int>> out(counter->height, std::vector<int>(counter->width));
        for (int y = 0; y < counter->height; ++y)
            for (int x = 0; x < counter->width; ++x) out[y][x] = Count(x, y);
        return out;
    }
};

WarpColorVertex V(float x, float y, float c = 1.0f) { return {x, y, {c, c, c, c}}; }

// Columns drawn per row, as the number of covered pixels.
std::vector<int> RowCounts(const Canvas& canvas)
{
    // Counts pixels with a non-zero hit count, so a pixel drawn twice still adds one.
    std::vector<int> n(canvas.counter->height);
    for (int y = 0; y < canvas.counter->height; ++y)
        for (int x = 0; x < canvas.counter->width; ++x) n[y] += canvas.Count(x, y) != 0;
    return n;
}

}  // namespace

TEST(WarpTriVertex, NamesShareOneKernelPerTargetAndRule)
{
    // Comparing addresses shows that two names reach the same function, not just that their
    // results agree.
    EXPECT_EQ(&WarpTriVertexN_U8toU8_Last, &WarpTriVertexB_U8toU8_Last);
    EXPECT_EQ(&WarpTriVertexN_F32toU16_Last, &WarpTriVertexB_F32toU16_Last);
    EXPECT_NE(&WarpTriVertexN_F32toU16_Last, &WarpTriVertexN_U16toU16_Last);  // F differs by source
    // the Avg kernel depends on the target alone
    EXPECT_EQ(&WarpTriVertexN_U8toU8_Avg, &WarpTriVertexB_U16toU8_Avg);
    EXPECT_EQ(&WarpTriVertexN_U16toU16_Avg, &WarpTriVertexB_U8toU16_Avg);
    EXPECT_EQ(&WarpTriVertexN_F32toF32_Avg, &WarpTriVertexN_U8toF32_Avg);
    EXPECT_NE(&WarpTriVertexN_U8toU8_Avg, &WarpTriVertexN_U8toU16_Avg);
}

// Pins which pixels belong to a triangle. A span includes both end columns, the closing row is
// left out unless it is the image's last row, and a row touched at a single point gives nothing.
// For (0, 0), (4, 0), (0, 4) the spans are 0..4, 0..3, 0..2 and 0..1, hence 5, 4, 3 and 2 pixels,
// and row 4 stays empty.
TEST(WarpTriVertex, ScanConversion)
{
    const int i = 3, j = 2;
    struct Case {
        WarpColorVertex c[3];
        // Sets the canvas height to lastRow + 1. The second and third cases draw the same triangle
        // with limits 9 and 3, and only with 3 is its bottom edge on row 3 drawn. The next two
        // show that a closing edge 1.0 wide is drawn and one 0.9 wide is not.
        int lastRow;
        std::vector<int> rows;  // covered pixels of rows 0..
    } cases[] = {
        {{V(i, j), V(i + 1, j), V(i, j + 1)}, 9, {0, 0, 2, 0}},
        {{V(i + 1, j + 1), V(i + 1, j), V(i, j + 1)}, 9, {0, 0, 0, 0}},
        {{V(i + 1, j + 1), V(i + 1, j), V(i, j + 1)}, j + 1, {0, 0, 0, 2}},
        {{V(5, 2.5f), V(3.0f, 3), V(3.9f, 3)}, 3, {0, 0, 0, 0}},
        {{V(5, 2.5f), V(3.0f, 3), V(4.0f, 3)}, 3, {0, 0, 0, 2}},
        {{V(0, 0), V(4, 0), V(0, 4)}, 9, {5, 4, 3, 2, 0}},
    };
    for (const Case& k : cases) {
        Canvas canvas(8, k.lastRow + 1, kKXPixelU8);
        canvas.Draw(WarpTriVertexN_U8toU8_Last, k.c);
        std::vector<int> rows = RowCounts(canvas);
        // Rows beyond the listed ones are cut off and not compared.
        rows.resize(k.rows.size());
        EXPECT_EQ(rows, k.rows) << k.c[0].x << "," << k.c[0].y << " last row " << k.lastRow;
    }
    // the closing row draws columns 3 and 4 exactly
    Canvas canvas(8, 4, kKXPixelU8);
    const WarpColorVertex c[3] = {V(5, 2.5f), V(3.0f, 3), V(4.0f, 3)};
    canvas.Draw(WarpTriVertexN_U8toU8_Avg, c);
    EXPECT_EQ(canvas.Count(3, 3), 1);
    EXPECT_EQ(canvas.Count(4, 3), 1);
}

// The corner colours are linear in position: channel 0 equals the column, channel 1 the row, and
// channel 2 is 4 throughout, so a pixel must read back its own coordinates. On a cleared counter
// the mean of one fragment is the fragment itself, which lets an Avg kernel show the bare
// interpolation.
TEST(WarpTriVertex, ColoursAreInterpolatedFromTheCorners)
{
    Canvas canvas(8, 8, kKXPixelFloat);
    const WarpColorVertex c[3] = {{0, 0, {0, 0, 4, 1}}, {4, 0, {4, 0, 4, 1}}, {0, 4, {0, 4, 4, 1}}};
    canvas.Draw(WarpTriVertexN_F32toF32_Avg, c);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x + y <= 4; ++x) {
            EXPECT_NEAR(canvas.Get(x, y, 0), x, 1e-5) << x << "," << y;
            EXPECT_NEAR(canvas.Get(x, y, 1), y, 1e-5) << x << "," << y;
            EXPECT_EQ(canvas.Get(x, y, 2), 4.0f);
        }
}

// Checks colour + stored * (1 - t) with t = alpha / F, so colours count as already multiplied by
// alpha. F is 1, 255 or 65535 by the source type, not the target's. In the first case channel 0
// gives 0.4 + 0.2 * 0.5 = 0.5. For float half into 8-bit, alpha gives 255 + (1 - 255) * 0.5 = 128,
// because F stays 1 although the stored alpha is 255.
TEST(WarpTriVertex, LastComposites)
{
    struct Case {
        const char* what;
        WarpTriVertexFunction& kernel;
        int type;
        float before[4];
        float colour[4];
        float after[4];
    } cases[] = {
        {"float over",
         WarpTriVertexN_F32toF32_Last,
         kKXPixelFloat,
         {0.2f, 0.2f, 0.2f, 1.0f},
         {0.4f, 0, 0, 0.5f},
         {0.5f, 0.1f, 0.1f, 1.0f}},
        {"float opaque into 16-bit",
         WarpTriVertexB_F32toU16_Last,
         kKXPixelU16,
         {9, 9, 9, 9},
         {0.6f, 0.4f, 0.2f, 1.0f},
         {1, 0, 0, 1}},
        {"float half into 8-bit",
         WarpTriVertexN_F32toU8_Last,
         kKXPixelU8,
         {200, 100, 50, 255},
         {10, 10, 10, 0.5f},
         {110, 60, 35, 128}},
        {"16-bit black over white",
         WarpTriVertexN_U16toU16_Last,
         kKXPixelU16,
         {65535, 65535, 65535, 65535},
         {0, 0, 0, 32768},
         {32767, 32767, 32767, 65535}},
        {"16-bit over clear",
         WarpTriVertexN_U16toU16_Last,
         kKXPixelU16,
         {0, 0, 0, 0},
         {1000, 2000, 3000, 32768},
         {1000, 2000, 3000, 32768}},
        {"16-bit opaque into float",
         WarpTriVertexN_U16toF32_Last,
         kKXPixelFloat,
         {0, 0, 0, 0},
         {65535, 65535, 65535, 65535},
         {65535, 65535, 65535, 65535}},
        // beyond the intermediate signed 16-bit integer an 8-bit target stores 0; no rescaling
        {"16-bit opaque into 8-bit",
         WarpTriVertexN_U16toU8_Last,
         kKXPixelU8,
         {0, 0, 0, 0},
         {300, 65535, 255, 65535},
         {44, 0, 255, 255}},
        {"8-bit over white",
         WarpTriVertexN_U8toU8_Last,
         kKXPixelU8,
         {255, 255, 255, 255},
         {128, 0, 0, 128},
         {255, 127, 127, 255}},
        {"8-bit opaque into 16-bit",
         WarpTriVertexN_U8toU16_Last,
         kKXPixelU16,
         {7, 7, 7, 7},
         {10, 20, 30, 255},
         {10, 20, 30, 255}},
        {"8-bit opaque into float",
         WarpTriVertexN_U8toF32_Last,
         kKXPixelFloat,
         {7, 7, 7, 7},
         {10.25f, 20, 30, 255},
         {10.25f, 20, 30, 255}},
        // alpha 0 leaves the pixel
        {"transparent", WarpTriVertexN_U8toU8_Last, kKXPixelU8, {1, 2, 3, 4}, {100, 100, 100, 0}, {1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        Canvas canvas(4, 4, k.type);
        // The count is still 0 here, so the expected blends hold only if these kernels read the
        // stored pixel whatever its count.
        canvas.Set(1, 1, k.before);
        canvas.Splat(k.kernel, 1, 1, k.colour);
        const std::vector<float> after = canvas.Pixel(1, 1);
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(after[c], k.after[c]) << k.what << " channel " << c;
        // The count goes up even in the transparent case, where the pixel keeps its old value.
        EXPECT_EQ(canvas.Count(1, 1), 1) << k.what;
        EXPECT_EQ(canvas.Count(2, 1), 0) << k.what;
    }
    // the opaque test is exact: 65534.99 blends (alpha d3 + (F - d3) t)
    Canvas canvas(4, 4, kKXPixelFloat);
    canvas.Set(1, 1, {0, 0, 0, 0});
    // This alpha is just below F, so t is just below 1, and over a cleared pixel the result is
    // 65535 * t instead of a plain 65535.
    canvas.Splat(WarpTriVertexN_U16toF32_Last, 1, 1, {0, 0, 0, 65534.99f});
    EXPECT_FLOAT_EQ(canvas.Get(1, 1, 3), 65535.0f * (65534.99f / 65535.0f));
    EXPECT_NE(canvas.Get(1, 1, 3), 65535.0f);
}

// With n earlier fragments the new mean is (old * n + new) / (n + 1), rounded for integer targets:
// 10, then (10 + 20) / 2 = 15, (30 + 30) / 3 = 20 and (60 + 41) / 4 = 25.25, stored as 25. It
// builds on the stored, already rounded value, so the order of fragments can change an integer
// pixel.
TEST(WarpTriVertex, AvgKeepsARunningMean)
{
    Canvas u8(4, 4, kKXPixelU8);
    const float expect[] = {10, 15, 20, 25};
    int n = 0;
    for (float v : {10.0f, 20.0f, 30.0f, 41.0f}) {
        u8.Splat(WarpTriVertexN_U8toU8_Avg, 1, 1, {v, v, v, v});
        EXPECT_EQ(u8.Get(1, 1, 0), expect[n]);
        EXPECT_EQ(u8.Get(1, 1, 3), expect[n]);
        EXPECT_EQ(u8.Count(1, 1), ++n);
    }
    // a saturated 8-bit pixel moves by at most one step
    struct Saturated {
        // The count sticks at 255, so a new fragment weighs about 1/256. From 100, a fragment of
        // 228 is 128 away, which reaches the half step that rounds up to 101; 227 falls short of
        // it, and 0 pulls down by only about 0.4 and rounds back to 100.
        float fragment, after;
    } saturated[] = {{227, 100}, {228, 101}, {200, 100}, {0, 100}};
    for (const Saturated& s : saturated) {
        Canvas canvas(4, 4, kKXPixelU8);
        canvas.Set(1, 1, {100, 100, 100, 100});
        canvas.counter->Row(1)[1] = 255;
        canvas.Splat(WarpTriVertexN_F32toU8_Avg, 1, 1, {s.fragment, 0, 0, 0});
        EXPECT_EQ(canvas.Get(1, 1, 0), s.after) << s.fragment;
        EXPECT_EQ(canvas.Count(1, 1), 255);
    }
    Canvas u16(4, 4, kKXPixelU16);
    u16.Set(1, 1, {1000, 1000, 1000, 1000});
    // The fragment drawn next is the 255th: 1000 + 1000 / 255 = 1003.92, stored as 1004.
    u16.counter->Row(1)[1] = 254;
    u16.Splat(WarpTriVertexN_U16toU16_Avg, 1, 1, {2000, 2000, 2000, 2000});
    EXPECT_EQ(u16.Get(1, 1, 0), 1004.0f);
    EXPECT_EQ(u16.Count(1, 1), 255);
    Canvas f32(4, 4, kKXPixelFloat);
    f32.Set(1, 1, {0.5f, 0.5f, 0.5f, 0.5f});
    // Three earlier fragments of 0.5 and one of 1 give (1.5 + 1) / 4 = 0.625.
    f32.counter->Row(1)[1] = 3;
    f32.Splat(WarpTriVertexN_F32toF32_Avg, 1, 1, {1, 1, 1, 1});
    EXPECT_EQ(f32.Get(1, 1, 0), 0.625f);
    EXPECT_EQ(f32.Count(1, 1), 4);
    // no alpha test and no rescaling: 0 then 65535 from a 16-bit source
    Canvas to16(4, 4, kKXPixelU16), toF(4, 4, kKXPixelFloat);
    // The first fragment has alpha 0 and still counts, so the mean is 65535 / 2 = 32767.5. The
    // float target keeps that, and the 16-bit one rounds it up to 32768.
    for (float v : {0.0f, 65535.0f}) {
        to16.Splat(WarpTriVertexN_U16toU16_Avg, 1, 1, {v, v, v, v});
        toF.Splat(WarpTriVertexB_U16toF32_Avg, 1, 1, {v, v, v, v});
    }
    EXPECT_EQ(to16.Pixel(1, 1), (std::vector<float>{32768, 32768, 32768, 32768}));
    EXPECT_EQ(toF.Pixel(1, 1), (std::vector<float>{32767.5f, 32767.5f, 32767.5f, 32767.5f}));
    EXPECT_EQ(toF.Count(1, 1), 2);
    // a first float fragment of negative zero is stored as positive zero
    Canvas zero(4, 4, kKXPixelFloat);
    zero.Splat(WarpTriVertexN_F32toF32_Avg, 1, 1, {-0.0f, 1, 1, 1});
    EXPECT_FALSE(std::signbit(zero.Get(1, 1, 0)));
}

// The triangles split a square along x + y = 4 and both include that diagonal, so (3, 1), (2, 2)
// and (1, 3) are merged twice and average to 15. Pixel (4, 0) is drawn once, since the second
// triangle has just a corner on row 0.
TEST(WarpTriVertex, SharedEdgesAreMergedTwice)
{
    Canvas canvas(8, 8, kKXPixelU8);
    const WarpColorVertex first[3] = {V(0, 0, 10), V(4, 0, 10), V(0, 4, 10)};
    const WarpColorVertex second[3] = {V(4, 0, 20), V(4, 4, 20), V(0, 4, 20)};
    canvas.Draw(WarpTriVertexN_U8toU8_Avg, first);
    canvas.Draw(WarpTriVertexB_U8toU8_Avg, second);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x <= 4; ++x) {
            const bool shared = x + y == 4 && y > 0;
            EXPECT_EQ(canvas.Count(x, y), shared ? 2 : 1) << x << "," << y;
            EXPECT_EQ(canvas.Get(x, y, 0), shared ? 15.0f : (x + y <= 4 ? 10.0f : 20.0f)) << x << "," << y;
        }
    // Row 4 is the second triangle's closing row but not the image's last, so it stays free for a
    // triangle below, which would draw it as its top row.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.Count(x, 4), 0);
}

TEST(WarpTriVertex, CornersThatAreNotFiniteStayInside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Canvas canvas(6, 5, kKXPixelU16);
    const WarpColorVertex notNumbers[3] = {V(nan, 1), V(4, 1), V(1, 4)};
    canvas.Draw(WarpTriVertexN_U16toU16_Last, notNumbers);
    // The canvas has 5 rows, so this triangle ends on the image's last row and takes a NaN column
    // into the closing-row case.
    const WarpColorVertex lastRow[3] = {V(2, 3), V(nan, 4), V(3, 4)};
    canvas.Draw(WarpTriVertexN_U16toU16_Last, lastRow);
    EXPECT_EQ(canvas.Coverage(), std::vector<std::vector<int>>(5, std::vector<int>(6, 0)));
    // far and infinite corners (and colours) draw at most their clipped spans
    const WarpColorVertex far[3] = {V(-1e30f, -1e30f), V(1e30f, -1e30f), V(0.5f, 1e30f, inf)};
    canvas.Draw(WarpTriVertexN_U16toU16_Avg, far);
    const WarpColorVertex infinite[3] = {V(-inf, 1), V(inf, 1), V(3, inf)};
    canvas.Draw(WarpTriVertexN_U16toU16_Avg, infinite);
    // The infinite triangle starts at row 1, so the one hit on row 0 comes from the far triangle.
    EXPECT_EQ(canvas.Count(0, 0), 1);
}

// The 8 * 30 = 240 spans stay below the counter's limit of 255, so a lost update shows as a low
// count. A single colour keeps the mean at 7 in whatever order the threads merge.
TEST(WarpTriVertex, EightThreadsOnOneRowLoseNothing)
{
    const int threads = 8, spans = 30;
    Canvas canvas(64, 4, kKXPixelU8);
    // As many mutexes as the canvas has rows. The threads share the array, so it may be destroyed
    // only after they are joined.
    QNMP_Mutex** locks = QNMP_CreateMutexArray(4);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < spans; ++k) {
                const float left = (float)((t + k) % 5);  // overlapping, differently placed spans
                const WarpColorVertex c[3] = {V(left, 1, 7), V(63, 1, 7), V(left, 2, 7)};
                canvas.Draw(WarpTriVertexN_U8toU8_Avg, c, locks);
            }
        });
    for (std::thread& t : pool) t.join();
    QNMP_DestroyMutexArray(locks);
    for (int x = 0; x < 64; ++x) {
        int covering = 0;
        // A column is hit by the spans that start at or before it: column 0 by 6 of a thread's 30,
        // 48 in all, and columns from 4 on by all 240.
        for (int t = 0; t < threads; ++t)
            for (int k = 0; k < spans; ++k) covering += x >= (t + k) % 5;
        EXPECT_EQ(canvas.Count(x, 1), covering) << x;
        EXPECT_EQ(canvas.Get(x, 1, 0), 7.0f);
    }
}

}  // namespace warptrivertex_test
