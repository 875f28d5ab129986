#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/smear/kxflowaccumblur.h"
#include "imagelib/shading/kxfloweffects.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace floweffects_test
{

using V = std::vector<float>;
using Bytes = std::vector<uint8_t>;

namespace
{

// ---- argument sets with the defaults of these tests ----

// One backward step along the whole vector, no sharpening.
struct BlurArgs {
    int method = 2;
    float amount = 1.0f, step = 1.0f;
    int level = 1;
    unsigned char edge = 0;
    float angle = 0.0f, flowBlur = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
    int writeRule = 0, gridStep = 1, columnDirection = 1, rowDirection = 1, traversal = 1, bilinear = 0;
    unsigned char bigRender = 0;
    int filterMode = 1;
    float sharpen = 4.0f;
};

struct VectorArgs : BlurArgs {
    int weightMode = 1, weightSource = 5;
    float weightScale = 1.0f;
    unsigned char swap = 0;
    int mode = 1;
    float maxDisplacement = 8.0f;
};

int VectorBlur(KXImage* d, KXImage* s, KXImage* v, KXImage* w, const VectorArgs& a)
{
    return KXVectorImageBlur(d, s, v, w, a.weightMode, a.weightSource, a.weightScale, a.swap, a.mode, a.method,
                             a.amount, a.step, a.level, a.edge, a.maxDisplacement, a.angle, a.flowBlur, a.scaleX,
                             a.scaleY, a.writeRule, a.gridStep, a.columnDirection, a.rowDirection, a.traversal,
                             a.bilinear, a.bigRender, a.filterMode, a.sharpen, nullptr);
}

struct HeightArgs : BlurArgs {
    float heightScale = 1.0f, heightBlur = 0.0f, maxDisplacement = 8.0f;
};

int HeightBlur(KXImage* d, KXImage* s, KXImage* h, const HeightArgs& a)
{
    return KXHeightFieldBlur(d, s, h, a.heightScale, a.heightBlur, a.method, a.amount, a.step, a.level, a.edge,
                             a.maxDisplacement, a.angle, a.flowBlur, a.scaleX, a.scaleY, a.writeRule, a.gridStep,
                             a.columnDirection, a.rowDirection, a.traversal, a.bilinear, a.bigRender, a.filterMode,
                             a.sharpen, nullptr);
}

struct MapArgs {
    int mode = 1;
    unsigned char mip = 0;
    float blend = 0.666f;
    int flip = 0;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // set to dst's frame by Full()
    float scaleU = 1.0f, scaleV = 1.0f, mirrorU = 0.0f, mirrorV = 0.0f, offsetU = 0.0f, offsetV = 0.0f;
    float tear = 0.5f;
    MapArgs& Full(const KXImage& dst)
    {
        x0 = y0 = 0.0f;
        x1 = (float)dst.width;
        y1 = (float)dst.height;
        return *this;
    }
    MapArgs& Crop(float a, float b, float c, float d)
    {
        x0 = a, x1 = b, y0 = c, y1 = d;
        return *this;
    }
};

int UVMap(KXImage* d, KXImage* uv, KXImage* t, const MapArgs& a)
{
    return KXUVTextureMap(d, uv, t, a.mode, a.mip, a.blend, a.flip, a.x0, a.x1, a.y0, a.y1, a.scaleU, a.scaleV,
                          a.mirrorU, a.mirrorV, a.offsetU, a.offsetV, a.tear, nullptr);
}

// ---- images ----

// An opaque picture whose colour changes along x and y.
void FillPicture(KXImage& img)
{
    const float scale = img.pixelType == kKXPixelFloat ? 1.0f / 256.0f : img.pixelType == kKXPixelU16 ? 256.0f : 1.0f;
    FillImage(img, [&](int x, int y, int c) {
        if (c == 3) return img.maxValue;
        return scale * (float)((x * 7 + y * 13 + c * 50) % 250 + 3);
    });
}

// A float vector image of maximum displacement 8 coding f(x, y), alpha full.
void FillVectors(KXImage& img, const std::function<V(int, int)>& f)
{
    FillImage(img, [&](int x, int y, int c) {
        if (c >= 2) return c == 2 ? 0.0f : 1.0f;
        return 0.5f + f(x, y)[c] / 16.0f;
    });
}

// Vectors in exact binary steps of 0.5 from -2 to +2 pixels.
V Steps(int x, int y) { return V{(float)((x * 3 + y) % 9 - 4) * 0.5f, (float)((x + y * 5) % 9 - 4) * 0.5f}; }

// The identity uv image of a size, alpha full.
void FillIdentity(KXImage& uv)
{
    uv.FillRGBA(0, 0, 0, 1);
    ASSERT_EQ(uv.FillIdentityUV(), 0);
}

KXImage* Copy(const KXImage& src)
{
    KXImage* c = new KXImage(src.width, src.height, src.channels, src.pixelType, 0);
    KXCopyImage(c, &src);
    return c;
}

// ---- KXVectorImageBlur ----

TEST(VectorImageBlur, AmountZeroGivesThePictureOrItsUVPass)
{
    KXImage src(24, 16, 4, kKXPixelU8, 0), vec(24, 16, 4, kKXPixelU8, 0), dst(24, 16, 4, kKXPixelU8, 0);
    FillNoise(src, 3);
    src.SetChannel(3, 1.0f);
    FillNoise(vec, 4);
    const Bytes srcBytes = ImageBytes(src), vecBytes = ImageBytes(vec);
    VectorArgs a;
    a.amount = 0.0f;
    ASSERT_EQ(VectorBlur(&dst, &src, &vec, nullptr, a), 0);
    EXPECT_EQ(ImageBytes(dst), srcBytes);

    // The uv pass: the picture's own normalised coordinates, its alpha kept.
    a.mode = 2;
    ASSERT_EQ(VectorBlur(&dst, &src, &vec, nullptr, a), 0);
    KXImage uv(24, 16, 4, kKXPixelU8, 0);
    FillIdentity(uv);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(uv));
    EXPECT_EQ(ImageBytes(src), srcBytes);
    EXPECT_EQ(ImageBytes(vec), vecBytes);
}

// Mode 1 is the accumulation blur of the premultiplied picture along the decoded vectors; the
// swap flag only exchanges which argument is which.
TEST(VectorImageBlur, BlursThePictureAlongTheDecodedVectors)
{
    const int w = 20, h = 14;
    KXImage src(w, h, 4, kKXPixelFloat, 0), vec(w, h, 4, kKXPixelFloat, 0);
    FillImage(src, [&](int x, int y, int c) { return c == 3 ? (float)((x + y) % 4 + 1) * 0.25f : 0.3f; });
    FillVectors(vec, Steps);

    KXImage s(w, h, 4, kKXPixelFloat, 0), f(w, h, 2, kKXPixelFloat, 0), want(w, h, 4, kKXPixelFloat, 0);
    KXCopyImage(&s, &src);
    s.PremultiplyAlpha();
    FillImage(f, [](int x, int y, int c) { return Steps(x, y)[c] * (c == 0 ? 0.5f : 2.0f); });
    want.FillRGBA(0, 0, 0, 0);
    ASSERT_EQ(KXFlowAccumulateBlur(&want, &s, &f, 2, 1.5f, 1.0f, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 4.0f, nullptr), 0);
    KXUnpremultiply(&want);

    VectorArgs a;
    a.amount = 1.5f;
    a.scaleX = 0.5f;
    a.scaleY = 2.0f;
    for (unsigned char swap : {0, 1}) {
        KXImage dst(w, h, 4, kKXPixelFloat, 0);
        a.swap = swap;
        ASSERT_EQ(swap ? VectorBlur(&dst, &vec, &src, nullptr, a) : VectorBlur(&dst, &src, &vec, nullptr, a), 0);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(want)) << "swap " << (int)swap;
    }
}

// Mode 3 codes the processed vectors: the decoded ones times scale and amount, blue 0, alpha
// full, whichever argument holds the vectors; a flow blur above 0.01 acts on them, one of
// exactly 0.01 does not.
TEST(VectorImageBlur, EncodesTheProcessedVectors)
{
    const int w = 18, h = 12;
    for (int type : {kKXPixelFloat, kKXPixelU16}) {
        KXImage src(w, h, 4, type, 0), vec(w, h, 4, kKXPixelFloat, 0), vecOfType(w, h, 4, type, 0);
        FillPicture(src);
        FillVectors(vec, Steps);
        if (type == kKXPixelU16) {
            FillNoise(vecOfType, 12);
            vecOfType.SetChannel(3, 1.0f);
        } else {
            KXCopyImage(&vecOfType, &vec);
        }
        KXImage flow(w, h, 2, kKXPixelFloat, 0);
        flow.DecodeVectorImage(&vecOfType, 8.0f);

        VectorArgs a;
        a.mode = 3;
        a.amount = 1.5f;
        a.scaleX = 0.5f;
        a.scaleY = -1.0f;
        KXImage dst(w, h, 4, type, 0), swapped(w, h, 4, type, 0);
        ASSERT_EQ(VectorBlur(&dst, &src, &vecOfType, nullptr, a), 0);
        a.swap = 1;
        ASSERT_EQ(VectorBlur(&swapped, &vecOfType, &src, nullptr, a), 0);
        a.swap = 0;
        EXPECT_EQ(ImageBytes(swapped), ImageBytes(dst));
        KXImage want(w, h, 4, type, 0), scaled(w, h, 2, kKXPixelFloat, 0);
        KXCopyImage(&scaled, &flow);
        scaled.ScaleFlow(0.75f, -1.5f);
        want.FillRGBA(0, 0, 0, 1);
        want.EncodeFlowImageKeepAlpha(&scaled, 8.0f);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(want)) << "type " << type;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(GetComponent(dst, x, y, 2), 0.0f);
                ASSERT_EQ(GetComponent(dst, x, y, 3), dst.maxValue);
            }
        if (type == kKXPixelFloat) {
            EXPECT_EQ(Pixel(dst, 1, 0),
                      (V{0.5f + Steps(1, 0)[0] * 0.75f / 16.0f, 0.5f - Steps(1, 0)[1] * 1.5f / 16.0f, 0.0f, 1.0f}));
        }

        // Flow blur: exactly 0.01 leaves the vectors, more blurs them.
        for (float blur : {0.01f, 2.0f}) {
            VectorArgs b = a;
            b.flowBlur = blur;
            KXImage blurred(w, h, 4, type, 0);
            ASSERT_EQ(VectorBlur(&blurred, &src, &vecOfType, nullptr, b), 0);
            EXPECT_EQ(ImageBytes(blurred) == ImageBytes(dst), blur == 0.01f) << "flow blur " << blur;
        }
    }
}

TEST(VectorImageBlur, WeightMapScalesTheVectors)
{
    const int w = 16, h = 10;
    KXImage src(w, h, 4, kKXPixelFloat, 0), vec(w, h, 4, kKXPixelFloat, 0), weight(w, h, 4, kKXPixelFloat, 0);
    FillPicture(src);
    FillVectors(vec, [](int, int) { return V{2.0f, -1.0f}; });
    // Weight image green: 0 on the left half, 0.5 on the right.
    FillImage(weight, [&](int x, int, int c) { return c == 1 && x >= w / 2 ? 0.5f : c == 3 ? 1.0f : 0.0f; });
    VectorArgs a;
    a.mode = 3;
    a.weightSource = 2;
    a.weightScale = 2.0f;
    struct Case {
        int weightMode;
        float left, right;                           // factor of the vectors
    } cases[] = {{1, 0.0f, 1.0f}, {2, 2.0f, 4.0f}};  // w * scale; 2 scale (w + 0.5)
    for (const Case& k : cases) {
        a.weightMode = k.weightMode;
        KXImage dst(w, h, 4, kKXPixelFloat, 0);
        ASSERT_EQ(VectorBlur(&dst, &src, &vec, &weight, a), 0);
        EXPECT_EQ(Pixel(dst, 1, 3), (V{0.5f + k.left / 8.0f, 0.5f - k.left / 16.0f, 0.0f, 1.0f})) << k.weightMode;
        EXPECT_EQ(Pixel(dst, w - 2, 3), (V{0.5f + k.right / 8.0f, 0.5f - k.right / 16.0f, 0.0f, 1.0f})) << k.weightMode;
    }

    // Without a weight image the vector image's own channel weighs (its green, 0.5 - 1/16).
    a.weightMode = 1;
    a.weightScale = 1.0f;
    KXImage own(w, h, 4, kKXPixelFloat, 0);
    ASSERT_EQ(VectorBlur(&own, &src, &vec, nullptr, a), 0);
    EXPECT_FLOAT_EQ(GetComponent(own, 3, 3, 0), 0.5f + 2.0f * 0.4375f / 16.0f);

    // A weight source outside 1..5 weights nothing, as 5 does.
    a.weightSource = 5;
    KXImage unweighted(w, h, 4, kKXPixelFloat, 0);
    ASSERT_EQ(VectorBlur(&unweighted, &src, &vec, &weight, a), 0);
    for (int source : {0, 6, -3}) {
        a.weightSource = source;
        KXImage dst(w, h, 4, kKXPixelFloat, 0);
        ASSERT_EQ(VectorBlur(&dst, &src, &vec, &weight, a), 0);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(unweighted)) << "weight source " << source;
    }
}

// Missing vector images and a weight image of the wrong size show as colours, result 0; a mode
// of 0 or below has no vector image and returns 5 with nothing written.
TEST(VectorImageBlur, MissingOrUnfitImages)
{
    KXImage src(12, 8, 4, kKXPixelU16, 0), vec(12, 8, 4, kKXPixelU16, 0), empty(nullptr, 0, 0, 4, kKXPixelU16, 0);
    FillPicture(src);
    FillNoise(vec, 2);
    struct Case {
        int mode;
        unsigned char swap;
        KXImage* second;
        V colour;
    } cases[] = {{1, 1, nullptr, {65535, 0, 0, 65535}},
                 {1, 0, nullptr, {0, 65535, 0, 65535}},
                 {1, 0, &empty, {0, 65535, 0, 65535}},
                 {2, 0, nullptr, {65535, 0, 65535, 65535}},
                 {4, 0, &empty, {65535, 0, 65535, 65535}}};
    for (const Case& k : cases) {
        KXImage dst(12, 8, 4, kKXPixelU16, 0);
        VectorArgs a;
        a.mode = k.mode;
        a.swap = k.swap;
        ASSERT_EQ(VectorBlur(&dst, &src, k.second, nullptr, a), 0);
        EXPECT_EQ(Pixel(dst, 5, 3), k.colour) << "mode " << k.mode << " swap " << (int)k.swap;
    }

    // A weight image of another size than the vectors: (0.5, 0, 0, 0.8), halved on 16-bit.
    KXImage weight(11, 8, 4, kKXPixelU16, 0);
    FillNoise(weight, 5);
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        KXImage d(12, 8, 4, type, 0), s(12, 8, 4, type, 0), v(12, 8, 4, type, 0);
        FillPicture(s);
        FillNoise(v, 1);
        VectorArgs a;
        a.weightSource = 1;
        ASSERT_EQ(VectorBlur(&d, &s, &v, &weight, a), 0);
        EXPECT_EQ(Pixel(d, 0, 0), type == kKXPixelU8 ? V({128, 0, 0, 204}) : V({16384, 0, 0, 26214}));
    }

    for (int mode : {0, -1}) {
        KXImage dst(12, 8, 4, kKXPixelU16, 0);
        FillNoise(dst, 7);
        const Bytes before = ImageBytes(dst);
        VectorArgs a;
        a.mode = mode;
        EXPECT_EQ(VectorBlur(&dst, &src, &vec, nullptr, a), kKXErrInput);
        EXPECT_EQ(ImageBytes(dst), before);
    }
    KXImage dst(12, 8, 4, kKXPixelU16, 0), three(12, 8, 3, kKXPixelU16, 0);
    EXPECT_EQ(VectorBlur(&dst, &empty, &vec, nullptr, VectorArgs()), kKXErrInput);
    EXPECT_EQ(VectorBlur(nullptr, &src, &vec, nullptr, VectorArgs()), kKXErrInput);
    EXPECT_EQ(VectorBlur(&dst, &src, &three, nullptr, VectorArgs()), kKXErrInput);
}

// A picture of another size than dst is blurred at its own size and centred into dst; modes 3
// and up blur the vector image as well, but never the caller's.
TEST(VectorImageBlur, OtherSizesAndCallerImages)
{
    KXImage src(10, 8, 4, kKXPixelU8, 0), vec(10, 8, 4, kKXPixelU8, 0), dst(14, 6, 4, kKXPixelU8, 0);
    FillPicture(src);
    FillImage(vec, [](int, int, int c) { return c == 3 ? 255.0f : 127.0f; });  // no motion
    dst.FillRGBA(1, 1, 1, 1);
    ASSERT_EQ(VectorBlur(&dst, &src, &vec, nullptr, VectorArgs()), 0);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(Pixel(dst, 1, y), (V{255, 255, 255, 255}));
        for (int x = 0; x < 10; ++x) ASSERT_EQ(Pixel(dst, x + 2, y), Pixel(src, x, y + 1)) << x << "," << y;
    }

    FillNoise(vec, 8);
    const Bytes srcBytes = ImageBytes(src), vecBytes = ImageBytes(vec);
    for (int mode : {3, 4})
        for (unsigned char swap : {0, 1}) {
            VectorArgs a;
            a.mode = mode;
            a.swap = swap;
            a.flowBlur = 1.5f;
            a.edge = 1;
            a.angle = 30.0f;
            a.weightSource = 1;
            EXPECT_EQ(VectorBlur(&dst, &src, &vec, &vec, a), 0);
            EXPECT_EQ(ImageBytes(src), srcBytes);
            EXPECT_EQ(ImageBytes(vec), vecBytes);
        }
}

// ---- KXHeightFieldBlur ----

// A constant height has no slope: the picture stays in place, premultiplied, and so does the
// caller's source; amount 0 gives the premultiplied source without a blur.
TEST(HeightFieldBlur, FlatHeightLeavesThePictureInPlace)
{
    KXImage src(20, 16, 4, kKXPixelU8, 0), height(20, 16, 4, kKXPixelU8, 0);
    FillNoise(src, 11);
    height.FillRGBA(0.3f, 0.6f, 0.2f, 1.0f);
    KXImage premultiplied(20, 16, 4, kKXPixelU8, 0);
    KXCopyImage(&premultiplied, &src);
    premultiplied.PremultiplyAlpha();
    for (float amount : {1.0f, 0.0f}) {
        for (float heightScale : {3.0f, -2.0f}) {
            KXImage s(20, 16, 4, kKXPixelU8, 0), dst(20, 16, 4, kKXPixelU8, 0);
            KXCopyImage(&s, &src);
            HeightArgs a;
            a.amount = amount;
            a.heightScale = heightScale;
            a.heightBlur = 0.5f;
            ASSERT_EQ(HeightBlur(&dst, &s, &height, a), 0);
            EXPECT_EQ(ImageBytes(dst), ImageBytes(premultiplied)) << amount << " " << heightScale;
            EXPECT_EQ(ImageBytes(s), ImageBytes(premultiplied));
        }
    }
}

// An amount of more steps than float can count is refused before anything is touched (the
// caller's source is not premultiplied); the vector-image blur refuses it the same way.
TEST(HeightFieldBlur, AnAmountFloatCannotStepIsRefused)
{
    KXImage src(6, 5, 4, kKXPixelU8, 0), dst(6, 5, 4, kKXPixelU8, 0), vectors(6, 5, 4, kKXPixelU8, 0);
    FillNoise(src, 3);
    FillNoise(dst, 4);
    FillNoise(vectors, 5);
    const std::vector<uint8_t> s = ImageBytes(src), d = ImageBytes(dst);
    for (int method : {1, 2}) {
        HeightArgs a;
        a.method = method;
        a.amount = 3.4e38f;
        EXPECT_EQ(HeightBlur(&dst, &src, nullptr, a), kKXErrInput) << method;
        VectorArgs v;
        v.method = method;
        v.amount = 1e9f;
        EXPECT_EQ(VectorBlur(&dst, &src, &vectors, nullptr, v), kKXErrInput) << method;
        EXPECT_TRUE(ImageBytes(src) == s && ImageBytes(dst) == d) << method;
    }
}

// A source of another size than dst: smaller ones are centred into a transparent frame of
// dst's size before the blur, larger ones blurred at their size and their centre copied. The
// flow keeps the source's size, so the frame of dst's size samples it rescaled: near, not exact.
TEST(HeightFieldBlur, OtherSizes)
{
    struct Case {
        int sw, sh;
    } cases[] = {{16, 12}, {24, 18}, {16, 18}};
    for (const Case& k : cases) {
        KXImage src(k.sw, k.sh, 4, kKXPixelFloat, 0), dst(20, 14, 4, kKXPixelFloat, 0);
        src.FillRGBA(0.25f, 0.5f, 0.75f, 1.0f);  // flat: its own luminance has no slope
        FillNoise(dst, 1);
        ASSERT_EQ(HeightBlur(&dst, &src, nullptr, HeightArgs()), 0);
        const int ox = (20 - k.sw) / 2, oy = (14 - k.sh) / 2;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= ox && x < ox + k.sw && y >= oy && y < oy + k.sh;
                const V want = inside ? V{0.25f, 0.5f, 0.75f, 1.0f} : V{0, 0, 0, 0};
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(GetComponent(dst, x, y, c), want[c], 1e-3f)
                        << k.sw << "x" << k.sh << " at " << x << "," << y;
            }
    }
}

// A height rising to the right gives normals, and so vectors, that point right: the backward
// step samples the picture to the right of each pixel and a dark left half shrinks. A negative
// height scale turns the relief over and the smear the other way. (Counted away from the
// borders, where the step samples outside the frame.)
TEST(HeightFieldBlur, SlopesSmearAlongTheirNormals)
{
    const int w = 64, h = 16;
    KXImage height(w, h, 4, kKXPixelFloat, 0);
    FillImage(height, [&](int x, int, int c) { return c == 3 ? 1.0f : (float)x / (float)(w - 1); });
    struct Case {
        float heightScale;
        int darkChange;                                // of the middle row, x from 16 to 47
    } cases[] = {{1.0f, -3}, {-1.0f, 3}, {0.5f, -2}};  // below 1: inverted and negated, same way
    for (const Case& k : cases) {
        KXImage src(w, h, 4, kKXPixelFloat, 0), dst(w, h, 4, kKXPixelFloat, 0);
        FillImage(src, [&](int x, int, int c) { return c == 3 || x >= w / 2 ? 1.0f : 0.0f; });
        HeightArgs a;
        a.heightScale = k.heightScale;
        ASSERT_EQ(HeightBlur(&dst, &src, &height, a), 0);
        int dark = 0;
        for (int x = 16; x < 48; ++x) dark += GetComponent(dst, x, h / 2, 0) < 0.5f;
        EXPECT_EQ(dark - 16, k.darkChange) << "height scale " << k.heightScale;
    }
}

// ---- KXUVTextureMap ----

// The set-up view maps the whole texture over dst and draws the crop rectangle in cyan; with
// the full-frame crop it runs along dst's edges (the right and bottom sides, at x = width and
// y = height, just outside).
TEST(UVTextureMap, SetUpViewShowsTheWholeTextureAndTheCrop)
{
    const int w = 20, h = 14;
    KXImage original(16, 12, 4, kKXPixelU8, 0), dst(w, h, 4, kKXPixelU8, 0);
    FillNoise(original, 6);
    std::unique_ptr<KXImage> texture(Copy(original)), premultiplied(Copy(original));
    premultiplied->PremultiplyAlpha();

    KXImage uv(w, h, 4, kKXPixelU8, 0), uvFloat(w, h, 4, kKXPixelFloat, 0), want(w, h, 4, kKXPixelU8, 0);
    FillIdentity(uv);
    ASSERT_EQ(uvFloat.ConvertUVToFloat(&uv), 0);
    KXUVMap(&want, &uvFloat, premultiplied.get(), 1);

    MapArgs a;
    a.mode = 2;
    ASSERT_EQ(UVMap(&dst, nullptr, texture.get(), a.Full(dst)), 0);
    EXPECT_EQ(ImageBytes(*texture), ImageBytes(*premultiplied));  // uncropped: premultiplied in place
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x == 0 || y == 0) {
                ASSERT_EQ(Pixel(dst, x, y)[1], 255.0f) << x << "," << y;  // on the line: full cyan
                ASSERT_EQ(Pixel(dst, x, y)[0], 0.0f) << x << "," << y;
            } else {
                ASSERT_EQ(Pixel(dst, x, y), Pixel(want, x, y)) << x << "," << y;
            }
        }

    // A crop inside the frame: the texture stays whole, the rectangle moves inside.
    KXImage inner(w, h, 4, kKXPixelU8, 0);
    texture.reset(Copy(original));
    ASSERT_EQ(UVMap(&inner, nullptr, texture.get(), a.Crop(4, 12, 3, 9)), 0);
    EXPECT_EQ(Pixel(inner, 8, 3)[1], 255.0f);
    EXPECT_EQ(Pixel(inner, 4, 6)[1], 255.0f);
    EXPECT_EQ(Pixel(inner, 12, 6)[1], 255.0f);
    EXPECT_EQ(Pixel(inner, 8, 9)[1], 255.0f);
    EXPECT_EQ(Pixel(inner, 8, 6), Pixel(want, 8, 6));
    EXPECT_EQ(Pixel(inner, 0, 0), Pixel(want, 0, 0));
}

// A crop maps the texture region of its corners scaled to the texture (rounded, clamped), in
// either order; it is the same as mapping that region cut out beforehand.
TEST(UVTextureMap, CropPicksTheSameRegionInEitherOrder)
{
    const int w = 16;
    KXImage texture(32, 32, 4, kKXPixelFloat, 0), uv(w, w, 4, kKXPixelFloat, 0);
    FillNoise(texture, 9);
    FillImage(uv, [&](int x, int y, int c) {
        return c == 0 ? (float)x / 17.0f + 0.03f : c == 1 ? (float)(y * y) / 300.0f : c == 3 ? 1.0f : 0.0f;
    });
    // Corners 4..12 and 3..10 of dst: texture columns 8..24, rows 6..20.
    KXImage region(17, 15, 4, kKXPixelFloat, 0);
    KXImage::CopyRegion(&region, 0, 0, &texture, 8, 6, 17, 15);
    KXImage want(w, w, 4, kKXPixelFloat, 0);
    MapArgs a;
    a.flip = 3;
    a.scaleU = 1.5f;
    ASSERT_EQ(UVMap(&want, &uv, &region, a.Full(want)), 0);

    const float crops[][4] = {{4, 12, 3, 10}, {12, 4, 3, 10}, {4, 12, 10, 3}, {12.2f, 3.8f, 10.1f, 2.9f}};
    for (const auto& c : crops) {
        KXImage dst(w, w, 4, kKXPixelFloat, 0);
        const Bytes textureBytes = ImageBytes(texture), uvBytes = ImageBytes(uv);
        ASSERT_EQ(UVMap(&dst, &uv, &texture, a.Crop(c[0], c[1], c[2], c[3])), 0);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(want)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        EXPECT_EQ(ImageBytes(texture), textureBytes);  // cropped: the texture is only read
        EXPECT_EQ(ImageBytes(uv), uvBytes);            // the lookup works on a copy
    }

    // Fewer than two texture pixels across or down: transparent black.
    for (const auto& c : {V{5, 5.2f, 0, 16}, V{0, 16, 7.9f, 8.1f}, V{-3, -1, 0, 16}}) {
        KXImage dst(w, w, 4, kKXPixelFloat, 0);
        FillNoise(dst, 2);
        ASSERT_EQ(UVMap(&dst, &uv, &texture, a.Crop(c[0], c[1], c[2], c[3])), 0);
        KXImage clear(w, w, 4, kKXPixelFloat, 0);
        clear.FillRGBA(0, 0, 0, 0);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(clear)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
}

// A uv image of another size is centred into dst's size in its own pixel type, then made float.
TEST(UVTextureMap, UVImageOfAnotherSizeOrType)
{
    const int w = 12, h = 10;
    KXImage texture(20, 20, 4, kKXPixelFloat, 0), big(w + 4, h + 2, 4, kKXPixelU16, 0), centre(w, h, 4, kKXPixelU16, 0);
    FillNoise(texture, 3);
    FillNoise(big, 4);
    big.SetChannel(3, 1.0f);
    KXImage::CopyRegion(&centre, 0, 0, &big, 2, 1, w, h);
    MapArgs a;
    KXImage want(w, h, 4, kKXPixelFloat, 0), dst(w, h, 4, kKXPixelFloat, 0);
    std::unique_ptr<KXImage> t1(Copy(texture)), t2(Copy(texture));
    ASSERT_EQ(UVMap(&want, &centre, t1.get(), a.Full(want)), 0);
    ASSERT_EQ(UVMap(&dst, &big, t2.get(), a), 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(want));
    EXPECT_GT(GetComponent(dst, 5, 5, 3), 0.0f);
}

// The diagnostic view shows the uv image itself; other modes draw nothing.
TEST(UVTextureMap, DiagnosticAndOtherModes)
{
    const int w = 12, h = 10;
    KXImage texture(8, 8, 4, kKXPixelFloat, 0), uv(w, h, 4, kKXPixelFloat, 0), dst(w, h, 4, kKXPixelFloat, 0);
    FillNoise(texture, 1);
    FillIdentity(uv);
    MapArgs a;
    a.mode = 3;
    a.tear = 10.0f;
    ASSERT_EQ(UVMap(&dst, &uv, &texture, a.Full(dst)), 0);
    EXPECT_EQ(Pixel(dst, 3, 4), (V{3.0f / 11.0f, 4.0f / 9.0f, 0.0f, 1.0f}));

    a.mode = 4;
    FillNoise(dst, 2);
    ASSERT_EQ(UVMap(&dst, &uv, &texture, a), 0);
    KXImage clear(w, h, 4, kKXPixelFloat, 0);
    clear.FillRGBA(0, 0, 0, 0);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(clear));
}

TEST(UVTextureMap, UnfitImagesReturn5)
{
    KXImage dst(12, 10, 4, kKXPixelU8, 0), uv(12, 10, 4, kKXPixelFloat, 0), floatTexture(8, 8, 4, kKXPixelFloat, 0),
        texture(8, 8, 4, kKXPixelU8, 0), three(8, 8, 3, kKXPixelU8, 0), dst3(12, 10, 3, kKXPixelU8, 0);
    FillIdentity(uv);
    FillNoise(floatTexture, 1);
    FillNoise(texture, 1);
    MapArgs a;
    StderrCapture quiet;  // the lookups' refusals
    for (int mode : {1, 2, 3}) {
        a.mode = mode;
        // The lookup refuses a texture of another pixel type than dst, cropped or not.
        EXPECT_EQ(UVMap(&dst, &uv, &floatTexture, a.Full(dst)), kKXErrInput) << mode;
        EXPECT_EQ(UVMap(&dst, &uv, &floatTexture, a.Crop(2, 10, 1, 9)), kKXErrInput) << mode;
        EXPECT_EQ(UVMap(&dst, &uv, &three, a.Full(dst)), kKXErrInput) << mode;
        EXPECT_EQ(UVMap(&dst, &uv, nullptr, a), kKXErrInput) << mode;
        EXPECT_EQ(UVMap(&dst3, &uv, &texture, a), kKXErrInput) << mode;
        EXPECT_EQ(UVMap(&dst, mode == 2 ? nullptr : &uv, &texture, a), 0) << mode;
    }
    a.mode = 1;
    EXPECT_EQ(UVMap(&dst, nullptr, &texture, a), kKXErrInput);
}

// ---- all three ----

TEST(FlowEffects, Handles)
{
    KXImage src(16, 12, 4, kKXPixelU8, 0), vec(16, 12, 4, kKXPixelU8, 0), a(16, 12, 4, kKXPixelU8, 0),
        b(16, 12, 4, kKXPixelU8, 0);
    FillPicture(src);
    FillNoise(vec, 3);
    QNImage hd, hs, hv, empty;
    hd.Allocate();
    hs.Allocate();
    hv.Allocate();
    empty.Allocate();
    hd.SetImageRGBA(b.data, 16, 12, b.rowBytes, 1, 0);
    hs.SetImageRGBA(src.data, 16, 12, src.rowBytes, 1, 0);
    hv.SetImageRGBA(vec.data, 16, 12, vec.rowBytes, 1, 0);
    ASSERT_EQ(VectorBlur(&a, &src, &vec, nullptr, VectorArgs()), 0);
    EXPECT_EQ(QNVectorImageBlur(&hd, &hs, &hv, &empty, 1, 5, 1, 0, 1, 2, 1, 1, 1, 0, 8, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0,
                                1, 4, nullptr),
              0);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    // An empty vector handle is a missing vector image.
    EXPECT_EQ(QNVectorImageBlur(&hd, &hs, &empty, nullptr, 1, 5, 1, 0, 1, 2, 1, 1, 1, 0, 8, 0, 0, 1, 1, 0, 1, 1, 1, 1,
                                0, 0, 1, 4, nullptr),
              0);
    EXPECT_EQ(Pixel(b, 3, 3), (V{0, 255, 0, 255}));

    ASSERT_EQ(HeightBlur(&a, &src, &vec, HeightArgs()), 0);
    EXPECT_EQ(QNHeightFieldBlur(&hd, &hs, &hv, 1, 0, 2, 1, 1, 1, 0, 8, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 4, nullptr),
              0);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));

    FillIdentity(vec);
    ASSERT_EQ(UVMap(&a, &vec, &src, MapArgs().Full(a)), 0);
    EXPECT_EQ(QNUVTextureMap(&hd, &hv, &hs, 1, 0, 0.666f, 0, 0, 16, 0, 12, 1, 1, 0, 0, 0, 0, 0.5f, nullptr), 0);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    EXPECT_EQ(QNUVTextureMap(nullptr, &hv, &hs, 1, 0, 0.666f, 0, 0, 16, 0, 12, 1, 1, 0, 0, 0, 0, 0.5f, nullptr),
              kKXErrInput);
}

// Every allocation failing in turn ends the effect with 1 and nothing left allocated.
TEST(FlowEffects, AllocationFailures)
{
    const int w = 16, h = 12;
    KXImage src(w, h, 4, kKXPixelU8, 0), vec(w, h, 4, kKXPixelU8, 0), weight(w, h, 4, kKXPixelU8, 0),
        dst(w + 2, h, 4, kKXPixelU8, 0), uv(w + 2, h, 4, kKXPixelU8, 0), texture(20, 20, 4, kKXPixelU8, 0);
    FillPicture(src);
    FillNoise(vec, 1);
    FillNoise(weight, 2);
    FillIdentity(uv);
    FillNoise(texture, 3);
    for (int mode : {1, 2, 3, 4}) {
        VectorArgs a;
        a.mode = mode;
        a.weightSource = 1;
        a.weightMode = 2;
        a.flowBlur = 1.0f;
        a.angle = 10.0f;
        a.swap = mode == 4;
        ForEachAllocationFailure([&] { return VectorBlur(&dst, &src, &vec, &weight, a); }, 500);
    }
    for (int dstWidth : {w + 2, w - 2}) {
        KXImage d(dstWidth, h, 4, kKXPixelU8, 0);
        HeightArgs a;
        a.heightBlur = 0.3f;
        a.flowBlur = 1.0f;
        ForEachAllocationFailure([&] { return HeightBlur(&d, &src, nullptr, a); }, 500);
    }
    for (int mode : {1, 2, 3}) {
        MapArgs a;
        a.mode = mode;
        a.mip = 1;
        ForEachAllocationFailure([&] { return UVMap(&dst, &uv, &texture, a.Crop(2, 14, 1, 11)); }, 500);
    }
}

TEST(FlowEffects, SameBytesWith1And8CPUs)
{
    const int w = 40, h = 130;
    KXImage src(w, h, 4, kKXPixelU8, 0), vec(w, h, 4, kKXPixelFloat, 0), texture(30, 30, 4, kKXPixelU8, 0),
        uv(w, h, 4, kKXPixelFloat, 0);
    FillNoise(src, 5);
    FillVectors(vec, [](int x, int y) { return V{1.5f + 0.05f * (float)(x % 7), 0.75f - 0.03f * (float)(y % 11)}; });
    FillNoise(texture, 6);
    FillImage(uv, [&](int x, int y, int c) {
        return c == 0 ? (float)(x * x) / 900.0f : c == 1 ? (float)y / 60.0f : c == 3 ? 1.0f : 0.0f;
    });
    KXImage vec8(w, h, 4, kKXPixelU8, 0);
    vec8.ConvertFrom(&vec);
    ExpectSameWith1And8CPUs([&] {
        KXImage dst(w, h, 4, kKXPixelU8, 0);
        VectorArgs a;
        a.level = 3;
        a.amount = 2.5f;
        a.flowBlur = 2.0f;
        EXPECT_EQ(VectorBlur(&dst, &src, &vec8, nullptr, a), 0);
        return ImageBytes(dst);
    });
    ExpectSameWith1And8CPUs([&] {
        KXImage dst(w, h, 4, kKXPixelU8, 0);
        std::unique_ptr<KXImage> t(Copy(texture));
        MapArgs a;
        a.mip = 1;
        a.scaleU = 2.0f;
        a.mirrorU = 1.0f;
        EXPECT_EQ(UVMap(&dst, &uv, t.get(), a.Crop(3, 30, 10, 120)), 0);
        return ImageBytes(dst);
    });
}

}  // namespace

}  // namespace floweffects_test
