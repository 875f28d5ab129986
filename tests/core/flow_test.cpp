/*
 * Checks how flow images, which hold an x and a y component per pixel, are coded, sampled, added,
 * composed and scaled. Float flows store the vectors directly, while 16-bit flows store codes that
 * can be read back only with the range they were coded with, so matching calls here pass the same
 * range. Results are read raw through GetComponent or as vectors through SampleFlow. Several
 * refusals show up as stderr text, so the capture has to exist before the call it watches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imagelib/core/kxflowimage.h"
#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace flow_test
{

TEST(ShortFlow, CodesAndRoundTrip)
{
    // Zero motion is code 32767, with 32767 steps on either side. For range 100, the value 1 gives
    // 32767 + 327.67 = 33094.67, rounded to 33095, and 50 gives 49150.5, rounded up to 49151.
    // Values beyond the range clamp to 0 or 65534.
    const struct {
        float v;
        int code;
    } cases[] = {{0, 32767}, {100, 65534}, {1000, 65534}, {-100, 0}, {-1e30f, 0}, {1, 33095}, {60, 52427}, {50, 49151}};
    for (auto t : cases) EXPECT_EQ(KXShortFlowCode(t.v, 100), t.code) << t.v;
    EXPECT_EQ(KXShortFlowDecode(65534, 100), 100.0f);
    EXPECT_EQ(KXShortFlowDecode(0, 100), -100.0f);
    EXPECT_EQ(KXShortFlowCode(NAN, 100), 0);  // defined, not undefined behaviour

    // float -> short -> float keeps every vector within one code step
    KXImage flow(37, 23, 2, kKXPixelFloat, 1), coded(37, 23, 2, kKXPixelU16, 0), back(37, 23, 2, kKXPixelFloat, 0);
    // The values run from -36.5 to 35.5, inside the range of 37 given to both converters, so no
    // vector is clamped and the tolerance of one code step holds.
    FillImage(flow, [](int x, int y, int c) { return (float)((x * 7 + y * 13 + c * 5) % 73) - 36.5f; });
    ConvertFloatFlow2ShortFlow enc(37);
    ConvertShortFlow2FloatFlow dec(37);
    coded.ApplyConverterFrom(&flow, &enc);
    back.ApplyConverterFrom(&coded, &dec);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(GetComponent(back, x, y, c), GetComponent(flow, x, y, c), 37.0 / 32767 + 1e-6);
    // in place: a 4-channel 16-bit pixel has room for the two decoded floats
    KXImage wide(1, 1, 4, kKXPixelU16, 0);
    wide.SetFlowVector(0, 0, 10, -37, 37);
    // The first decoded float covers the same four bytes as both 16-bit codes, so the converter
    // has to read x and y before it writes anything.
    wide.ApplyConverter(&dec);
    EXPECT_NEAR(reinterpret_cast<float*>(wide.data)[0], 10, 37.0 / 32767);
    // -37 is the end of the range and has code 0, which decodes exactly; 10 falls between two
    // codes and needs the tolerance above.
    EXPECT_EQ(reinterpret_cast<float*>(wide.data)[1], -37);
}

TEST(ShortFlow, SetFlowVectorWarnsOnLargeCodes)
{
    KXImage s(3, 3, 2, kKXPixelU16, 0), f(3, 3, 2, kKXPixelFloat, 0);
    {
        StderrCapture err;
        // An x of 60 in a range of 100 becomes code 52427 and is reported, while 50 becomes 49151
        // and is not. The report doesn't stop the write, as the component checks below show.
        s.SetFlowVector(1, 1, 60, 0, 100);
        EXPECT_EQ(err.Text(), "whoa\n");
    }
    StderrCapture err;
    s.SetFlowVector(2, 1, 50, 90, 100);  // a large y code is not reported
    // A float image keeps the vector as given, so 600 is stored unchanged although the range
    // passed is 1.
    f.SetFlowVector(0, 2, 600, -3, 1);
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(GetComponent(s, 1, 1, 0), 52427);
    EXPECT_EQ(GetComponent(s, 2, 1, 0), 49151);
    EXPECT_EQ(GetComponent(f, 0, 2, 0), 600);
    EXPECT_EQ(GetComponent(f, 0, 2, 1), -3);
}

TEST(ShortFlow, SampleFlow)
{
    KXImage f(5, 4, 2, kKXPixelFloat, 1);
    FillImage(f, [](int x, int y, int c) { return c ? (float)(y * y) : (float)(x * x); });
    float ox = 0, oy = 0;
    f.SampleFlow(4, 3, &ox, &oy, 0);
    EXPECT_EQ(ox, 16);
    EXPECT_EQ(oy, 9);
    // Sampling is bilinear: x = 2.25 mixes the columns holding 4 and 9 into 5.25, and y = 1.5
    // mixes the rows holding 1 and 4 into 2.5.
    f.SampleFlow(2.25f, 1.5f, &ox, &oy, 0);
    EXPECT_FLOAT_EQ(ox, 0.75f * 4 + 0.25f * 9);
    EXPECT_FLOAT_EQ(oy, 2.5f);
    f.SampleFlow(NAN, -50, &ox, &oy, 0);  // no defined sample: the first pixel, never outside
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);

    KXImage s(2, 2, 2, kKXPixelU16, 0);
    // For range 100 these codes decode to 0 and 200 / 32767, so halfway between them the sample is
    // 100 / 32767.
    FillImage(s, [](int x, int, int) { return x ? 32769.0f : 32767.0f; });
    s.SampleFlow(0.5f, 0, &ox, &oy, 100);
    EXPECT_FLOAT_EQ(ox, 100.0f / 32767);
    KXImage narrow(1, 1, 2, kKXPixelFloat, 0);
    FillImage(narrow, [](int, int, int c) { return c + 1.0f; });
    // The position (3, 3) lies outside the 1 x 1 image and is clamped to its single pixel.
    narrow.SampleFlow(3, 3, &ox, &oy, 0);
    EXPECT_EQ(ox, 1);
    EXPECT_EQ(oy, 2);
}

TEST(ShortFlow, AddFlowAndLaplacian)
{
    KXImage a(3, 2, 2, kKXPixelFloat, 0), b(3, 2, 2, kKXPixelFloat, 1);
    FillImage(a, [](int x, int, int c) { return c ? 1.0f : (float)x; });
    FillImage(b, [](int, int y, int) { return (float)y + 0.5f; });
    // The images have opposite row orders, and the y-dependent values of b show that rows are
    // matched by logical position: at (2, 1) the sums are 2 + 1.5 and 1 + 1.5.
    a.AddFlow(&b);
    EXPECT_EQ(GetComponent(a, 2, 1, 0), 3.5f);
    EXPECT_EQ(GetComponent(a, 2, 1, 1), 2.5f);

    KXImage s(4, 3, 2, kKXPixelU16, 0), t(4, 3, 2, kKXPixelU16, 0);
    s.FillRGBA(0.5f, 0.5f, 0, 0);  // 32767: no motion
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            t.SetFlowVector(x, y, 2, -1, 4);
            s.SetFlowVector(x, y, 1, 1, 4);
        }
    // AddFlow is given no range, so both 16-bit flows must have been coded with the same one, here
    // 4. The vectors (1, 1) and (2, -1) then add up to (3, 0).
    s.AddFlow(&t);
    float vx, vy;
    s.SampleFlow(1, 1, &vx, &vy, 4);
    EXPECT_NEAR(vx, 3, 4.0 / 32767);
    EXPECT_NEAR(vy, 0, 4.0 / 32767);

    KXImage other(3, 3, 2, kKXPixelFloat, 0), one(3, 2, 1, kKXPixelFloat, 0);
    StderrCapture err;
    // The three refusals differ in cause: another pixel type and size, another height, and a
    // single channel instead of two.
    a.AddFlow(&s);
    a.AddFlow(&other);
    a.AddFlow(&one);
    EXPECT_EQ(err.Text(), "can't add two flows together\ncan't add two flows together\ncan't add two flows together\n");

    KXImage src(4, 3, 1, kKXPixelFloat, 1), lap(4, 3, 2, kKXPixelFloat, 0), u8(4, 3, 1, kKXPixelU8, 0);
    FillImage(src, [](int, int, int) { return 2.0f; });
    FillImage(lap, [](int, int, int) { return 9.0f; });
    // Neighbours outside the image count as 0. With a constant 2, a corner gives 2 + 2 - 4 * 2 =
    // -4, a top edge pixel 6 - 8 = -2 and an inner pixel 0. The second channel keeps its 9.
    lap.Laplacian(&src);
    EXPECT_EQ(GetComponent(lap, 0, 0, 0), -4);
    EXPECT_EQ(GetComponent(lap, 1, 0, 0), -2);
    EXPECT_EQ(GetComponent(lap, 2, 1, 0), 0);
    EXPECT_EQ(GetComponent(lap, 3, 2, 0), -4);
    EXPECT_EQ(GetComponent(lap, 2, 1, 1), 9);
    StderrCapture err2;
    lap.Laplacian(&u8);
    EXPECT_EQ(err2.Text(), "wrong matchup for KXImage::Laplacian\n");
}

TEST(ShortFlow, FlowFiles)
{
    CountingMemHooks hooks;
    EXPECT_EQ(ReadFlow("/tmp/any-flow-name.tif"), nullptr);
    KXImage flow(4, 3, 2, kKXPixelFloat, 0), one(4, 3, 1, kKXPixelFloat, 0), s(4, 3, 2, kKXPixelU16, 0);
    FillImage(flow, [](int, int, int) { return 1.0f; });
    StderrCapture err;
    // The path can't be opened, yet neither two-channel flow prints anything; the single message
    // expected below belongs to the one-channel image.
    WriteFlow(&flow, "/nonexistent/flow.tif", 0);
    WriteFlow(&s, "/nonexistent/flow.tif", 0);
    WriteFlow(&one, "/nonexistent/flow.tif", 0);
    EXPECT_EQ(err.Text(), "Write Flow needs more than 1 channel!\n");
    {
        // With 0 allocations allowed the first one fails, so the images had to be created before
        // this point.
        CountingMemHooks failing(0);
        StderrCapture err2;
        WriteFlow(&flow, "/nonexistent/flow.tif", 0);
        EXPECT_EQ(err2.Text(), "can't make flow image to write!\n");
        EXPECT_EQ(failing.Outstanding(), 0);
    }
}

namespace {

// Fills both channels with raw component values. For a 16-bit type vx and vy are therefore codes,
// not vectors, and real motion has to be set afterwards with SetFlowVector.
std::unique_ptr<KXImage> ConstantFlow(int w, int h, int type, float vx, float vy, int bottomUp = 0)
{
    std::unique_ptr<KXImage> f(new KXImage(w, h, 2, type, bottomUp));
    FillImage(*f, [&](int, int, int c) { return c ? vy : vx; });
    return f;
}

}  // namespace

TEST(FlowCompose, ConstantFlows)
{
    auto a = ConstantFlow(6, 140, kKXPixelFloat, 2, 0), b = ConstantFlow(6, 140, kKXPixelFloat, 3, 1, 1);
    auto c = ConstantFlow(6, 140, kKXPixelFloat, 2, 0);
    ExpectSameWith1And8CPUs([&] {
        // ComposeFlow changes its own image, so the lambda builds a new flow on each run; reusing
        // one would compose onto the previous result.
        auto t = ConstantFlow(6, 140, kKXPixelFloat, 2, 0);
        t->ComposeFlow(b.get());
        return ImageBytes(*t);
    });
    // Each vector leads to a target pixel in b, whose vector is added. From x = 4 the target 4 + 2
    // = 6 is outside the width of 6, so ComposeFlow leaves the pixel at (2, 0), while
    // ComposeFlowClamped uses the edge and gets (5, 1).
    a->ComposeFlow(b.get());
    c->ComposeFlowClamped(b.get());
    for (int y : {0, 139})
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(GetComponent(*a, x, y, 0), x < 4 ? 5 : 2);
            EXPECT_EQ(GetComponent(*a, x, y, 1), x < 4 ? 1 : 0);
            EXPECT_EQ(GetComponent(*c, x, y, 0), 5);
            EXPECT_EQ(GetComponent(*c, x, y, 1), 1);
        }
    // a larger other flow is reached through the grid ratios
    auto z = ConstantFlow(100, 100, kKXPixelFloat, 0, 0), big = ConstantFlow(199, 199, kKXPixelFloat, 4, -2);
    // The grid ratio is (199 - 1) / (100 - 1) = 2. Vectors of the larger flow are divided by it to
    // fit this grid, so (4, -2) adds (2, -1).
    z->ComposeFlow(big.get());
    EXPECT_EQ(GetComponent(*z, 99, 99, 0), 2);
    EXPECT_EQ(GetComponent(*z, 0, 50, 1), -1);
}

TEST(FlowCompose, ShortFlowsAndSmallerOtherFlow)
{
    auto a = ConstantFlow(8, 8, kKXPixelU16, 0, 0), small = ConstantFlow(3, 3, kKXPixelU16, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) a->SetFlowVector(x, y, 1, 0, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) small->SetFlowVector(x, y, 0, 2, 8);
    a->ComposeFlow(small.get());  // targets beyond the 3 x 3 flow take its edge
    float vx, vy;
    // Pixel (6, 6) points to (7, 6), inside the 8 x 8 flow, so the 2 from the edge of the small
    // flow is added without any grid ratio.
    a->SampleFlow(6, 6, &vx, &vy, 8);
    EXPECT_NEAR(vx, 1, 1e-3);
    EXPECT_NEAR(vy, 2, 1e-3);
    a->SampleFlow(7, 7, &vx, &vy, 8);  // target outside this flow: unchanged
    EXPECT_NEAR(vy, 0, 1e-3);
    auto fsmall = ConstantFlow(3, 2, kKXPixelFloat, 1, 1), f = ConstantFlow(9, 9, kKXPixelFloat, 0.5f, 0);
    // At (8, 8) the first target x is 8.5, past the last column but below the width of 9, and it
    // still counts as inside. The ratios are (3 - 1) / (9 - 1) and (2 - 1) / (9 - 1), so each call
    // adds 1 / (1/4) = 4 and 1 / (1/8) = 8.
    f->ComposeFlow(fsmall.get());
    f->ComposeFlowClamped(fsmall.get());
    // the vector (1, 1) of the 3 x 2 flow comes back through the ratios 1/4 and 1/8, twice
    EXPECT_FLOAT_EQ(GetComponent(*f, 8, 8, 0), 0.5f + 4 + 4);
    EXPECT_FLOAT_EQ(GetComponent(*f, 8, 8, 1), 8 + 8);
}

TEST(FlowCompose, NaNAndRefusals)
{
    auto a = ConstantFlow(4, 4, kKXPixelFloat, 1, 0), b = ConstantFlow(4, 4, kKXPixelFloat, 3, 1);
    SetComponentValue(*a, 1, 1, 0, NAN);
    SetComponentValue(*a, 2, 2, 1, -INFINITY);
    // A NaN component stays NaN, and a target at minus infinity is clamped to the edge, so x at
    // (2, 2) still becomes 1 + 3 = 4.
    a->ComposeFlowClamped(b.get());
    EXPECT_TRUE(std::isnan(GetComponent(*a, 1, 1, 0)));
    EXPECT_EQ(GetComponent(*a, 2, 2, 0), 4);
    a->ComposeFlow(b.get());

    auto s = ConstantFlow(4, 4, kKXPixelU16, 0, 0), s2 = ConstantFlow(4, 4, kKXPixelU16, 0, 0);
    KXImage three(4, 4, 3, kKXPixelFloat, 0);
    StderrCapture err;
    a->ComposeFlow(s.get());
    a->ComposeFlow(&three);
    // ComposeFlowClamped refuses 16-bit flows even when both sides match, unlike ComposeFlow,
    // which accepts them.
    s->ComposeFlowClamped(s2.get());
    EXPECT_EQ(err.Text(), "can't add two flows together\ncan't add two flows together\n"
                          "can't add two flows together\n");
    // A width of 1 makes the x ratio (1 - 1) / (4 - 1) = 0, which vectors can't be divided by, so
    // both methods leave the flow alone. Comparing bytes also works for the NaN stored earlier.
    auto tiny = ConstantFlow(1, 4, kKXPixelFloat, 1, 1);
    auto before = ImageBytes(*a);
    a->ComposeFlow(tiny.get());
    a->ComposeFlowClamped(tiny.get());
    EXPECT_EQ(ImageBytes(*a), before);
}

TEST(FlowCompose, ScaleFlow)
{
    ExpectSameWith1And8CPUs([] {
        auto f = ConstantFlow(5, 130, kKXPixelFloat, 4, 4);
        f->ScaleFlow(0.5f, 2);
        EXPECT_EQ(GetComponent(*f, 4, 129, 0), 2);
        EXPECT_EQ(GetComponent(*f, 4, 129, 1), 8);
        return ImageBytes(*f);
    });
    auto s = ConstantFlow(3, 3, kKXPixelU16, 4, 4);
    // A 16-bit flow isn't scaled: the raw 4 stays, where a factor of 2 would have made it 8.
    s->ScaleFlow(0.5f, 2);
    EXPECT_EQ(GetComponent(*s, 1, 1, 1), 4);
}

}  // namespace flow_test
