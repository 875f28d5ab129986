/*
 * Checks KXAddNormalsFromHeightField, and KXBSplinePatchNormal on its own, against normals worked
 * out from known slopes. The constant, ramp and 3 x 3 tests pass a height function to NormalsOf,
 * which returns a float normal image, and then compare single pixels through ExpectNormal. The
 * bump test recomputes the expected differences itself, and the remaining ones cover a lone patch,
 * the amount parameter, the fourth channel and refused arguments. Each test builds its own images,
 * so the tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/shading/kxnormals.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace heightnormals_test
{

using V = std::vector<float>;

namespace {

// The normals of a height field h(x, y) of w x h pixels, added with amount 1 to a cleared image.
KXImage* NormalsOf(int w, int h, float (*height)(int, int), int bottomUp = 0)
{
    // The caller owns the returned image. The heights get the opposite row order to the normals,
    // so a lookup that mixed up the two images' row layouts would show in the tests with slopes
    // down the columns.
    KXImage* n = new KXImage(w, h, 3, kKXPixelFloat, bottomUp);
    KXImage heights(w, h, 1, kKXPixelFloat, 1 - bottomUp);
    FillImage(*n, [](int, int, int) { return 0.0f; });
    FillImage(heights, [&](int x, int y, int) { return height(x, y); });
    KXAddNormalsFromHeightField(n, &heights, 1, 1.0f);
    return n;
}

// nx and ny are the negated slopes, since a surface z = h(x, y) has the unnormalised normal (-hu,
// -hv, 1). With nx = -0.75 and ny = 0 the length is 1.25 and the expected pixel is (-0.6, 0, 0.8).
void ExpectNormal(const KXImage& n, int x, int y, float nx, float ny)
{
    const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
    const V got = Pixel(n, x, y);
    EXPECT_NEAR(got[0], nx / len, 1e-6f) << x << "," << y;
    EXPECT_NEAR(got[1], ny / len, 1e-6f) << x << "," << y;
    EXPECT_NEAR(got[2], 1.0f / len, 1e-6f) << x << "," << y;
}

}  // namespace

TEST(HeightNormals, ConstantHeightFacesTheViewer)
{
    std::unique_ptr<KXImage> n(NormalsOf(5, 4, [](int, int) { return 7.0f; }));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ExpectNormal(*n, x, y, 0, 0);
}

TEST(HeightNormals, RampAlongTheRows)
{
    // h = a x with a = 0.75: full slope inside, half in column 0 (clamped neighbour), none in the
    // last column (mirrored patch); the same in every row, the edge rows included.
    const float a = 0.75f;
    // The slope is written out again because NormalsOf takes a plain function pointer, which a
    // capturing lambda cannot convert to; keep it equal to a.
    std::unique_ptr<KXImage> n(NormalsOf(6, 5, [](int x, int) { return 0.75f * x; }));
    for (int y = 0; y < 5; ++y) {
        // The clamped left neighbour repeats column 0, so the central difference is (h(1) - h(0))
        // / 2 = 0.375 rather than 0.75.
        ExpectNormal(*n, 0, y, -a / 2, 0);
        for (int x = 1; x <= 4; ++x) ExpectNormal(*n, x, y, -a, 0);
        ExpectNormal(*n, 5, y, 0, 0);
    }
}

TEST(HeightNormals, RampDownTheColumns)
{
    // h = b y: full slope inside, half in the first and in the last row (repeated last row).
    const float b = -1.5f;
    // Runs with both row orders: y must mean the same row either way, or the sign of the second
    // component would flip.
    for (int bottomUp : {0, 1}) {
        std::unique_ptr<KXImage> n(NormalsOf(4, 6, [](int, int y) { return -1.5f * y; }, bottomUp));
        for (int x = 0; x < 4; ++x) {
            ExpectNormal(*n, x, 0, 0, -b / 2);
            for (int y = 1; y <= 4; ++y) ExpectNormal(*n, x, y, 0, -b);
            ExpectNormal(*n, x, 5, 0, -b / 2);
        }
    }
}

TEST(HeightNormals, InnerPixelsUseTheWeightedCentralDifferences)
{
    // A bump: the inner normal follows hu = [d(y-1) + 4 d(y) + d(y+1)] / 12 with d the difference
    // of the columns either side, and hv likewise.
    auto h = [](int x, int y) { return (float)((x * 7 + y * 3) % 5) * 0.5f + (float)(x * y) * 0.1f; };
    KXImage heights(6, 6, 1, kKXPixelFloat, 0), n(6, 6, 3, kKXPixelFloat, 0);
    FillImage(heights, [&](int x, int y, int) { return h(x, y); });
    FillImage(n, [](int, int, int) { return 0.0f; });
    KXAddNormalsFromHeightField(&n, &heights, 1, 1.0f);
    // Pixels 1 to 3 have their whole 3 x 3 neighbourhood within 0 to 4, so no border rule enters.
    // The divisor 12 is the weight sum 1 + 4 + 1 times the column distance 2. At (1, 1) the row
    // differences are 2.0, -0.3 and -0.1, giving hu = (2.0 - 1.2 - 0.1) / 12, about 0.058.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) {
            const float hu = ((h(x + 1, y - 1) - h(x - 1, y - 1)) + 4 * (h(x + 1, y) - h(x - 1, y)) +
                              (h(x + 1, y + 1) - h(x - 1, y + 1))) / 12;
            const float hv = ((h(x - 1, y + 1) - h(x - 1, y - 1)) + 4 * (h(x, y + 1) - h(x, y - 1)) +
                              (h(x + 1, y + 1) - h(x + 1, y - 1))) / 12;
            ExpectNormal(n, x, y, -hu, -hv);
        }
}

TEST(HeightNormals, PatchNormalAndTangents)
{
    KXBSplinePatch patch;
    patch.u = patch.v = 0.5f;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // The control points lie on a plane: j counts along v, i along u, and height rises by
            // 2 per step in u and falls by 1 in v. A uniform B-spline reproduces linear data, so
            // the tangents are exactly (1, 0, 2) and (0, 1, -1).
            patch.p[j][i][0] = (float)(i - 1);
            patch.p[j][i][1] = (float)(j - 1);
            patch.p[j][i][2] = 2.0f * (float)i - (float)j;
        }
    const KXBSplineNormal r = KXBSplinePatchNormal(0.5f, 0.5f, patch);
    EXPECT_NEAR(r.su[0], 1, 1e-6f);
    EXPECT_NEAR(r.su[1], 0, 1e-6f);
    EXPECT_NEAR(r.su[2], 2, 1e-6f);
    EXPECT_NEAR(r.sv[0], 0, 1e-6f);
    EXPECT_NEAR(r.sv[1], 1, 1e-6f);
    EXPECT_NEAR(r.sv[2], -1, 1e-6f);
    // The cross product su x sv is (-2, 1, 1), of length sqrt(6); the opposite order would turn
    // the normal away from +z.
    const float len = std::sqrt(6.0f);
    EXPECT_NEAR(r.normal[0], -2 / len, 1e-6f);
    EXPECT_NEAR(r.normal[1], 1 / len, 1e-6f);
    EXPECT_NEAR(r.normal[2], 1 / len, 1e-6f);
}

TEST(HeightNormals, AmountBlendsAndTheFourthChannelIsKept)
{
    KXImage heights(4, 4, 1, kKXPixelFloat, 0), n(4, 4, 4, kKXPixelFloat, 0);
    FillImage(heights, [](int x, int y, int) { return (float)(x * x + y); });
    FillNoise(n, 3);
    auto before = ImageBytes(n);
    // Amount 0 must leave even noise bit for bit as it was, hence the byte comparison.
    KXAddNormalsFromHeightField(&n, &heights, 1, 0.0f);
    EXPECT_EQ(ImageBytes(n), before);

    KXImage full(4, 4, 4, kKXPixelFloat, 0);
    // The 9 lies outside the range of a unit normal's components, so a write to channel 3 would be
    // noticed.
    FillImage(full, [](int, int, int c) { return c == 3 ? 9.0f : 0.0f; });
    FillImage(n, [](int, int, int c) { return c == 3 ? 9.0f : 0.0f; });
    KXAddNormalsFromHeightField(&full, &heights, 1, 1.0f);
    KXAddNormalsFromHeightField(&n, &heights, 1, 0.5f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const V h = Pixel(n, x, y), f = Pixel(full, x, y);
            // Exact equality is fair here: both images start at 0 in these channels, and halving
            // such a float loses no bits.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(h[c], f[c] * 0.5f) << x << "," << y;
            EXPECT_EQ(h[3], 9.0f);
            EXPECT_EQ(f[3], 9.0f);
        }
}

TEST(HeightNormals, BadArgumentsPrintOneLineAndChangeNothing)
{
    const std::string notFloat = "KXAddNormalsFromHeightField: normals parameter must be of type float.\n";
    const std::string fewChannels = "KXAddNormalsFromHeightField: normals parameter must have at least 3 channels.\n";
    const std::string size = "KXAddNormalsFromHeightField: resolutions of input and output do not match.\n";
    KXImage n8(5, 5, 3, kKXPixelU8, 0), n2(5, 5, 2, kKXPixelFloat, 0), n(5, 5, 3, kKXPixelFloat, 0);
    KXImage heights(5, 5, 1, kKXPixelFloat, 0), wide(6, 5, 1, kKXPixelFloat, 0), heights16(5, 5, 1, kKXPixelU16, 0);
    KXImage thin(2, 5, 3, kKXPixelFloat, 0), thinH(2, 5, 1, kKXPixelFloat, 0);
    KXImage flat(5, 2, 3, kKXPixelFloat, 0), flatH(5, 2, 1, kKXPixelFloat, 0);
    struct Case {
        KXImage* normals;
        const KXImage* heights;
        const std::string* line;
    };
    // A null normals image gets the type message, while null or 16-bit heights get the resolution
    // one. The last two pairs match in size but are only 2 pixels wide or high, which is refused
    // as well.
    for (const Case& k : {Case{&n8, &heights, &notFloat}, Case{nullptr, &heights, &notFloat},
                          Case{&n2, &heights, &fewChannels}, Case{&n, &wide, &size}, Case{&n, nullptr, &size},
                          Case{&n, &heights16, &size}, Case{&thin, &thinH, &size}, Case{&flat, &flatH, &size}}) {
        std::vector<uint8_t> before;
        if (k.normals) {
            FillNoise(*k.normals, 4);
            before = ImageBytes(*k.normals);
        }
        // A new capture for each case keeps messages from piling up; comparing the whole text also
        // proves that nothing else was printed.
        StderrCapture err;
        KXAddNormalsFromHeightField(k.normals, k.heights, 1, 1.0f);
        EXPECT_EQ(err.Text(), *k.line);
        if (k.normals) {
            EXPECT_EQ(ImageBytes(*k.normals), before);
        }
    }
}

TEST(HeightNormals, ThreeByThreeIsTheSmallestField)
{
    // Heights (x + 2y): inner pixels see full slopes on both axes, the edges as the table says.
    std::unique_ptr<KXImage> n(NormalsOf(3, 3, [](int x, int y) { return (float)(x + 2 * y); }));
    ExpectNormal(*n, 0, 0, -0.5f, -1.0f);
    ExpectNormal(*n, 1, 1, -1.0f, -2.0f);
    // The borders differ: the last column has no slope along x, while the last row below keeps
    // half of its slope of 2 along y.
    ExpectNormal(*n, 2, 1, 0.0f, -2.0f);
    ExpectNormal(*n, 1, 2, -1.0f, -1.0f);
    ExpectNormal(*n, 2, 2, 0.0f, -1.0f);
}

}  // namespace heightnormals_test
