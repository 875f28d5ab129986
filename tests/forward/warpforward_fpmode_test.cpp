// The forward warp called by a thread that has flush-to-zero and denormals-are-zero switched on:
// one CPU draws a pass on the calling thread, several draw it in bands (and draw it again on the
// calling thread when the bands crossed), and the bytes must not depend on which ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kxwarpforward.h"
#include "tests/support/fixtures.h"
#include "tests/support/fpcontrol.h"

namespace warpforward_fpmode_test
{

namespace {

const int kW = 40, kH = 96;

// Colours that are mostly subnormal (a flushing thread reads them as 0), some small normal ones
// among them; alpha opaque.
float SubnormalColour(int x, int y, int c)
{
    if (c == 3) return 1.0f;
    const uint32_t h = ((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u) ^ ((uint32_t)c * 83492791u);
    const uint32_t r = (h * 2654435761u) >> 12;  // 20 bits
    return (r & 7) == 0 ? std::ldexp((float)r, -140) : std::ldexp((float)(r >> 2), -149);
}

int Subnormals(const std::vector<uint8_t>& bytes)
{
    int n = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float v;
        std::memcpy(&v, &bytes[i], 4);
        n += std::fpclassify(v) == FP_SUBNORMAL;
    }
    return n;
}

// A running-mean warp of the fixture through `field`; only the warp runs under `mode`.
std::vector<uint8_t> Warped(const std::function<float(int x, int y, int c)>& field, const QNFPControl& mode)
{
    KXImage src(kW, kH, 4, kKXPixelFloat, 0), dst(kW, kH, 4, kKXPixelFloat, 0), vectors(kW, kH, 2, kKXPixelFloat, 0);
    FillImage(src, SubnormalColour);
    FillImage(vectors, field);
    {
        ScopedFPControl callersMode(mode);
        EXPECT_EQ(KXWarpForward(&dst, &src, &vectors, 1, 1, 1.0f, 1, 1, 1, 1, 2, nullptr, nullptr, true, false, 0.0f,
                                nullptr),
                  1);
    }
    return ImageBytes(dst);
}

}  // namespace

TEST(WarpForwardUnderTheCallersMode, OneAndEightCPUsGiveTheSameBytes)
{
    struct Case {
        const char* name;
        std::function<float(int x, int y, int c)> field;
    };
    const Case cases[] = {
        // the bands never meet: on one CPU the whole pass is drawn on the calling thread
        {"steady drift", [](int, int, int c) { return c == 0 ? 0.3f : 0.45f; }},
        // rows folded over the rows of the band above: the bands may cross, and the pass is then
        // drawn again on the calling thread
        {"fold", [](int x, int y, int c) { return c == 0 ? 0.2f * std::sin(0.3f * x) : (y % 24 < 12 ? 0.0f : -9.5f); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            // The default mode keeps subnormal results that a flushed draw would lose.
            ScopedCPUs one(1);
            ASSERT_GT(Subnormals(Warped(k.field, QNFPControl{kQNDefaultMXCSR, kQNDefaultX87})), kW * kH);
        }
        ExpectSameWith1And8CPUs([&] { return Warped(k.field, kHostFlushMode); });
    }
}

}  // namespace warpforward_fpmode_test
