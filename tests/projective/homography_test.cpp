// The homography toolkit and the fields built from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/projective/kxhomography.h"
#include "tests/support/fixtures.h"

namespace homography_test
{

namespace {

// Values go into m.m in storage order and the count is not checked, so a caller passes exactly
// nine.
KXMatrix3 Matrix(std::initializer_list<float> v)
{
    KXMatrix3 m;
    int i = 0;
    for (float f : v) m.m[i++] = f;
    return m;
}

// The offsets sit in m[6] and m[7], so a point acts as a row vector: x' = x * m[0] + y * m[3] +
// m[6] before the perspective divide. The perspective terms are then m[2] and m[5].
KXMatrix3 Translation(float tx, float ty) { return Matrix({1, 0, 0, 0, 1, 0, tx, ty, 1}); }

// A genuinely projective matrix (perspective terms set).
KXMatrix3 Perspective() { return Matrix({1.1f, 0.05f, 0.0004f, -0.08f, 0.95f, 0.0007f, 3.5f, -2.25f, 1.0f}); }

// A tolerance of 0 demands equal entries, which the tests use to show that a matrix was not
// touched.
void ExpectMatrixNear(const KXMatrix3& m, const KXMatrix3& want, float tol)
{
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want.m[i], tol) << "m" << i;
}

// Reads eight numbers as four x, y pairs. With w set to 1 the corners are ordinary image points.
void Quad(KXPoint3* q, std::initializer_list<float> xy)
{
    auto it = xy.begin();
    for (int i = 0; i < 4; ++i) {
        q[i].x = *it++;
        q[i].y = *it++;
        q[i].w = 1.0f;
    }
}

}  // namespace

// Goes from the easiest fit to the hardest: a quad onto itself, a pure move, then a quad that only
// a perspective matrix can reach.
TEST(Homography, FromQuadsFitsCornerToCorner)
{
    KXHomographyPair pair{};
    const KXMatrix3 identity = Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1});

    KXPoint3 a[4], b[4];
    Quad(a, {3, 4, 50, 7, 46, 40, 1, 38});
    // Starting from nines shows that the call overwrites every entry, the zeros of the identity
    // included.
    KXMatrix3 m = Matrix({9, 9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_TRUE(pair.FromQuads(a, a, &m));
    ExpectMatrixNear(m, identity, 1e-5f);
    // The last entry is compared exactly, not within a tolerance: the fitted matrix comes back
    // scaled so that m[8] is 1.
    EXPECT_EQ(m.m[8], 1.0f);

    // the unit square moved by (5, 7)
    pair.QuadFromRect(a, 0, 1, 0, 1);
    // The arguments are left, right, top, bottom, so this quad runs from (5, 7) to (6, 8).
    pair.QuadFromRect(b, 5, 6, 7, 8);
    EXPECT_TRUE(pair.FromQuads(a, b, &m));
    ExpectMatrixNear(m, Translation(5, 7), 1e-5f);
    EXPECT_EQ(m.m[8], 1.0f);

    // a general quad onto a perspective one: each corner lands on its partner
    Quad(b, {10, 12, 70, 2, 90, 80, -5, 60});
    Quad(a, {0, 0, 63, 0, 63, 47, 0, 47});
    EXPECT_TRUE(pair.FromQuads(a, b, &m));
    // An affine matrix keeps a rectangle a parallelogram, whose diagonals share a midpoint. In b
    // the x sums of opposite corners are 10 + 90 = 100 and 70 - 5 = 65, so perspective terms are
    // needed.
    EXPECT_NE(m.m[2], 0.0f);
    for (int i = 0; i < 4; ++i) {
        float x = a[i].x, y = a[i].y;
        // Apply overwrites the x and y it is given, hence the copies of the corner.
        pair.Apply(&m, &x, &y);
        EXPECT_NEAR(x, b[i].x, 1e-3f) << i;
        EXPECT_NEAR(y, b[i].y, 1e-3f) << i;
    }
}

TEST(Homography, FromQuadsRefusesCollinearCornersOncePerCall)
{
    KXHomographyPair pair{};
    KXPoint3 good[4], bad[4];
    pair.QuadFromRect(good, 0, 10, 0, 10);
    Quad(bad, {0, 0, 5, 5, 20, 3, 10, 10});  // corners 0, 1 and 3 on the diagonal
    const KXMatrix3 before = Matrix({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The first pass makes both quads degenerate, the second only the target. Either way the call
    // must fail with one message, not one per quad.
    for (int degenerateSecond = 0; degenerateSecond < 2; ++degenerateSecond) {
        KXMatrix3 m = before;
        // A new capture for each pass keeps the text of one call apart from that of the other.
        StderrCapture err;
        const bool ok = degenerateSecond ? pair.FromQuads(good, bad, &m) : pair.FromQuads(bad, bad, &m);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.Text(), "3 points in line\n");
        // A refused fit leaves the caller's matrix as it was, so an earlier mapping survives the
        // failure.
        ExpectMatrixNear(m, before, 0.0f);
    }
}

TEST(Homography, NormalizeAndInvert)
{
    KXHomographyPair pair{};
    KXMatrix3 m = Matrix({2, 4, 6, 8, 10, 12, 14, 16, 1.00005f});
    const KXMatrix3 nearOne = m;
    // A last entry this close to 1 counts as normalized already: nothing is divided, and even m[8]
    // keeps its 1.00005.
    pair.Normalize(&m);
    ExpectMatrixNear(m, nearOne, 0.0f);

    m = Matrix({2, 4, 6, 8, 10, 12, 14, 16, 2});
    pair.Normalize(&m);
    // Halving these values is exact in float, so the comparison can use a tolerance of 0.
    ExpectMatrixNear(m, Matrix({1, 2, 3, 4, 5, 6, 7, 8, 1}), 0.0f);
    EXPECT_EQ(m.m[8], 1.0f);

    // nothing to divide by: left as it is
    for (float s : {0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        m = Matrix({2, 4, 6, 8, 10, 12, 14, 16, s});
        pair.Normalize(&m);
        // Only entries other than m[8] are checked, because a NaN there would not compare equal
        // even to itself.
        EXPECT_EQ(m.m[0], 2.0f) << s;
        EXPECT_EQ(m.m[7], 16.0f) << s;
    }

    // singular: the output keeps what it held
    const KXMatrix3 singular = Matrix({1, 2, 3, 2, 4, 6, 0, 1, 1});
    KXMatrix3 out = Matrix({7, 7, 7, 7, 7, 7, 7, 7, 7});
    // The second row is twice the first, and the determinant comes to 1 x (4 - 6) - 2 x (2 - 0) +
    // 3 x (2 - 0) = 0 with no rounding.
    pair.Invert(&singular, &out);
    ExpectMatrixNear(out, Matrix({7, 7, 7, 7, 7, 7, 7, 7, 7}), 0.0f);

    // in place: m x m^-1 is the identity
    const KXMatrix3 p = Perspective();
    KXMatrix3 inv = p, product;
    // Input and output are the same matrix here, so Invert may not read an entry it has already
    // replaced. p keeps the original for the product below.
    pair.Invert(&inv, &inv);
    pair.Multiply(&p, &inv, &product);
    ExpectMatrixNear(product, Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}), 1e-5f);
}

// Each case starts from the identity, adds one or two elementary transforms and follows a single
// point through the result.
TEST(Homography, ElementaryTransformsActAfterTheOldMapping)
{
    KXHomographyPair pair{};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the pair and the
        // matrix arrive as arguments.
        void (*build)(const KXHomographyPair&, KXMatrix3*);
        float x, y, wantX, wantY;
    } cases[] = {
        {"translate", [](const KXHomographyPair& p, KXMatrix3* m) { p.Translate(m, 5, 7); }, 1, 2, 6, 9},
        {"scale", [](const KXHomographyPair& p, KXMatrix3* m) { p.Scale(m, 2, 3); }, 1, 1, 2, 3},
        {"rotate 90", [](const KXHomographyPair& p, KXMatrix3* m) { p.Rotate(m, 90); }, 1, 0, 0, 1},
        {"rotate 180", [](const KXHomographyPair& p, KXMatrix3* m) { p.Rotate(m, 180); }, 1, 0, -1, 0},
        // scaled after the move: (1 + 5) x 2
        {"translate then scale",
         [](const KXHomographyPair& p, KXMatrix3* m) {
             // The order matters: moving first gives (1 + 5) x 2 = 12, while scaling first would
             // give 1 x 2 + 5 = 7.
             p.Translate(m, 5, 0);
             p.Scale(m, 2, 1);
         },
         1, 0, 12, 0},
    };
    for (const Case& c : cases) {
        KXMatrix3 m;
        // The transforms extend the mapping already in m, so it has to hold the identity before
        // build runs.
        pair.Identity(&m);
        c.build(pair, &m);
        float x = c.x, y = c.y;
        pair.Apply(&m, &x, &y);
        EXPECT_NEAR(x, c.wantX, 1e-6f) << c.name;
        EXPECT_NEAR(y, c.wantY, 1e-6f) << c.name;
    }

    KXPoint3 q[4];
    pair.QuadFromRect(q, 10, 20, 30, 40);
    // The corners run around the rectangle from (left, top) through (right, top) and (right,
    // bottom) to (left, bottom), not row by row. FromQuads pairs corners by index, so two quads
    // must share this order.
    const float want[4][2] = {{10, 30}, {20, 30}, {20, 40}, {10, 40}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, want[i][0]);
        EXPECT_EQ(q[i].y, want[i][1]);
        EXPECT_EQ(q[i].w, 1.0f);
    }

    // four points: the x come first, then the y; each as Apply maps it
    const KXMatrix3 p = Perspective();
    float xs[4] = {0, 10, 20, 30}, ys[4] = {5, 15, 25, 35};
    KXMatrix3Apply4(&p, &xs[0], &xs[1], &xs[2], &xs[3], &ys[0], &ys[1], &ys[2], &ys[3]);
    for (int i = 0; i < 4; ++i) {
        // The starting coordinates are computed again because the call above has replaced those in
        // xs and ys.
        float x = 10.0f * i, y = 5.0f + 10.0f * i;
        pair.Apply(&p, &x, &y);
        // Equality is exact: the four-point version must give the same floats as Apply, not merely
        // close ones.
        EXPECT_EQ(xs[i], x);
        EXPECT_EQ(ys[i], y);
    }
}

// ---- fields ---------------------------------------------------------------------------------

TEST(HomographyFields, DisplacementDifferenceAndComposition)
{
    KXHomographyPair pair{};
    KXImage field(7, 5, 2, kKXPixelFloat, 0);
    const KXMatrix3 identity = Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
    const KXMatrix3 move = Translation(5, 7);

    // A failed ASSERT returns from this lambda only, so a wrong field reports its first bad
    // component and the test goes on to the next field.
    auto expectEverywhere = [&](float u, float v, const char* what) {
        for (int y = 0; y < field.height; ++y)
            for (int x = 0; x < field.width; ++x) {
                ASSERT_NEAR(GetComponent(field, x, y, 0), u, 1e-5f) << what << " " << x << "," << y;
                ASSERT_NEAR(GetComponent(field, x, y, 1), v, 1e-5f) << what << " " << x << "," << y;
            }
    };
    field.SetHomographyDisplacement(&identity, &pair);
    expectEverywhere(0, 0, "identity");
    field.SetHomographyDisplacement(&move, &pair);
    expectEverywhere(5, 7, "translation");
    EXPECT_EQ(pair.first.m[6], 5.0f);  // the matrix reached the bands through the pair

    const KXMatrix3 p = Perspective();
    field.SetHomographyDifference(&p, &p, &pair);
    expectEverywhere(0, 0, "difference of equal matrices");
    // The difference is the second mapping minus the first: (x + 5) - x = 5 across and 7 down.
    field.SetHomographyDifference(&identity, &move, &pair);
    expectEverywhere(5, 7, "difference");

    // the pixel's own position minus where A, then B, take it
    const KXMatrix3 a = Translation(1, 2), b = Translation(3, 4);
    // Both moves add up before the subtraction: x - (x + 1 + 3) = -4 and y - (y + 2 + 4) = -6.
    pair.SetComposedDisplacement(&field, &a, &b);
    expectEverywhere(-4, -6, "composed");

    // the serial builder writes what the parallel one writes
    KXImage serial(7, 5, 2, kKXPixelFloat, 0);
    pair.SetDisplacementSerial(&serial, &p);
    field.SetHomographyDisplacement(&p, &pair);
    EXPECT_EQ(ImageBytes(serial), ImageBytes(field));
    // (6, 4) is the last pixel of the 7 x 5 field, where the perspective terms have their largest
    // effect on the divisor.
    float x = 6, y = 4;
    pair.Apply(&p, &x, &y);
    EXPECT_NEAR(GetComponent(field, 6, 4, 0), x - 6, 1e-5f);
    EXPECT_NEAR(GetComponent(field, 6, 4, 1), y - 4, 1e-5f);
}

TEST(HomographyFields, RowsAreLogicalAndOtherLayoutsAreLeftAlone)
{
    KXHomographyPair pair{};
    const KXMatrix3 p = Perspective();
    KXImage top(9, 6, 2, kKXPixelFloat, 0);
    // The same size as top but stored bottom-up with padding after the rows. Equal bytes below
    // mean that y counts from the top of the picture in both layouts.
    PaddedImage bottom(9, 6, 2, kKXPixelFloat, 1, 12);
    top.SetHomographyDisplacement(&p, &pair);
    bottom.image->SetHomographyDisplacement(&p, &pair);
    EXPECT_EQ(ImageBytes(top), ImageBytes(*bottom.image));
    EXPECT_TRUE(bottom.PaddingIntact());

    // wrong type, wrong channel count, no pair: untouched
    KXImage bytes(9, 6, 2, kKXPixelU8, 0), wide(9, 6, 3, kKXPixelFloat, 0), f(9, 6, 2, kKXPixelFloat, 0);
    for (KXImage* img : {&bytes, &wide, &f}) {
        // Noise makes a stray write visible, which a uniform fill could hide.
        FillNoise(*img, 3);
        const auto before = ImageBytes(*img);
        // f has the layout the displacement fields need, so the null pair is the one reason left
        // to refuse it.
        if (img == &f) {
            img->SetHomographyDisplacement(&p, nullptr);
            img->SetHomographyDifference(&p, &p, nullptr);
        } else {
            img->SetHomographyDisplacement(&p, &pair);
            img->SetHomographyDifference(&p, &p, &pair);
            pair.SetDisplacementSerial(img, &p);
            pair.SetComposedDisplacement(img, &p, &p);
            pair.SetUVMap(img, &p, -1.0f);
        }
        EXPECT_EQ(ImageBytes(*img), before);
    }
}

TEST(HomographyFields, UVMap)
{
    KXHomographyPair pair{};
    KXImage uv(3, 3, 4, kKXPixelFloat, 0);
    const KXMatrix3 identity = Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
    pair.SetUVMap(&uv, &identity, -1.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // u and v divide by the size minus one, so the three columns give 0, 0.5 and 1 and the
            // outer pixels lie right on the edges.
            EXPECT_EQ(GetComponent(uv, x, y, 0), x / 2.0f);
            EXPECT_EQ(GetComponent(uv, x, y, 1), y / 2.0f);
            EXPECT_EQ(GetComponent(uv, x, y, 2), 1.0f);
            EXPECT_EQ(GetComponent(uv, x, y, 3), 1.0f);
        }

    // moved right by one: the last column falls outside, is clamped to u = 1 and marked invalid
    const KXMatrix3 right = Translation(1, 0);
    // With an amount of -1 each pixel looks one column to the right. Column 1 gets (1 + 1) / 2 =
    // 1, still inside; column 2 would get 1.5.
    pair.SetUVMap(&uv, &right, -1.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(GetComponent(uv, x, y, 0), x == 2 ? 1.0f : (x + 1) / 2.0f);
            EXPECT_EQ(GetComponent(uv, x, y, 3), x == 2 ? 0.0f : 1.0f) << x;
            EXPECT_EQ(GetComponent(uv, x, y, 2), GetComponent(uv, x, y, 3));
        }

    // amount +1 looks the other way: the first column falls outside on the left
    pair.SetUVMap(&uv, &right, 1.0f);
    // Column 0 now looks at -1, which would be u = -0.5, and is clamped to 0 and marked invalid.
    // Column 2 looks at column 1 and gets 0.5.
    EXPECT_EQ(GetComponent(uv, 0, 1, 0), 0.0f);
    EXPECT_EQ(GetComponent(uv, 0, 1, 3), 0.0f);
    EXPECT_EQ(GetComponent(uv, 2, 1, 0), 0.5f);
    EXPECT_EQ(GetComponent(uv, 2, 1, 3), 1.0f);

    // one pixel wide: nothing to divide by, nothing written
    KXImage thin(1, 3, 4, kKXPixelFloat, 0);
    // With a width of 1 the divisor, width minus one, would be 0.
    FillNoise(thin, 2);
    const auto before = ImageBytes(thin);
    pair.SetUVMap(&thin, &identity, -1.0f);
    EXPECT_EQ(ImageBytes(thin), before);
}

TEST(HomographyFields, BandsGiveIdenticalResults)
{
    KXHomographyPair pair{};
    const KXMatrix3 p = Perspective(), q = Translation(-3.25f, 1.5f);
    ExpectSameWith1And8CPUs([&] {
        // The field is created inside the lambda, so no run can pass by finding the pixels of the
        // one before.
        KXImage field(61, 150, 2, kKXPixelFloat, 0);
        field.SetHomographyDisplacement(&p, &pair);
        auto bytes = ImageBytes(field);
        field.SetHomographyDifference(&p, &q, &pair);
        const auto more = ImageBytes(field);
        // Both fields go into one byte vector, so the single comparison covers the displacement
        // and the difference.
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    });
}

}  // namespace homography_test
