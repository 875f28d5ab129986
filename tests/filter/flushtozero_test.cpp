// Hosts switch on flush-to-zero and denormals-are-zero on the threads that call a plug-in, and the
// threads they start inherit it. The float convolution must give the same bytes under that mode as
// under the default one: its vector (double) sums would otherwise lose every subnormal source and
// result while its extended sums keep them, so that rows would differ by the range of their values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/fpcontrol.h"
#include "tests/support/threadcontrol.h"

namespace flushtozero_test
{

namespace {

const float kBinomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
const int kW = 24, kH = 128;

// Rows of four kinds: zeros around one 2^-126 (whose blurred values are all subnormal), subnormal
// noise, a 2^-60 among subnormals (a range only the extended sums hold exactly) and values on
// both sides of the smallest normal float.
float Fixture(int x, int y)
{
    const uint32_t h = ((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u);
    const uint32_t r = (h * 2654435761u) >> 12;  // 20 bits
    switch (y % 4) {
    case 0: return x == (y / 4) % kW ? std::ldexp(1.0f, -126) : 0.0f;
    case 1: return std::ldexp((float)(r >> 4), -149);
    case 2: return x == (y * 7) % kW ? std::ldexp(1.0f, -60) : std::ldexp((float)(r >> 8), -149);
    default: return std::ldexp((float)r, -145);
    }
}

// The blurred fixture; only the blur runs under `mode`.
std::vector<uint8_t> Blurred(const QNFPControl& mode)
{
    KXImage img(kW, kH, 1, kKXPixelFloat, 0);
    FillImage(img, [](int x, int y, int) { return Fixture(x, y); });
    {
        ScopedFPControl callersMode(mode);
        img.ConvolveSeparable(5, kBinomial, 2.0f, 0);
    }
    return ImageBytes(img);
}

}  // namespace

TEST(FlushToZero, SubnormalConvolutionIgnoresTheCallersMode)
{
    std::vector<uint8_t> expected;
    {
        ScopedCPUs c(1);
        expected = Blurred(QNFPControl{kQNDefaultMXCSR, kQNDefaultX87});
    }
    // Most results are subnormal: a mode that flushed them would show.
    int subnormals = 0;
    for (std::size_t i = 0; i + 4 <= expected.size(); i += 4) {
        float v;
        std::memcpy(&v, &expected[i], 4);
        subnormals += std::fpclassify(v) == FP_SUBNORMAL;
    }
    ASSERT_GT(subnormals, kW * kH / 2) << subnormals;

    struct Path {
        const char* name;
        int cpus;
        bool hostThreads;
    };
    const Path paths[] = {{"one band", 1, false}, {"pool", 8, false}, {"host threads", 8, true}};
    for (const Path& p : paths) {
        ScopedCPUs c(p.cpus);
        std::unique_ptr<ScopedHostThreads> host(p.hostThreads ? new ScopedHostThreads() : nullptr);
        EXPECT_TRUE(Blurred(kHostFlushMode) == expected) << p.name;
    }
}

TEST(FlushToZero, SubnormalKernelTapsGiveTheSameBytesOnAnyCPUCount)
{
    // Taps from 2^-149 to 2^-118, half of them subnormal (a flushing thread reads those as 0), so
    // that they weigh in the interior sums as much as the normal ones.
    const float taps[11] = {std::ldexp(1.5f, -130),  std::ldexp(1.0f, -118), std::ldexp(1.0f, -133),
                            std::ldexp(-1.0f, -121), std::ldexp(1.25f, -128), std::ldexp(1.0f, -119),
                            std::ldexp(-1.0f, -138), std::ldexp(1.0f, -120), std::ldexp(1.75f, -131),
                            std::ldexp(1.0f, -124),  std::ldexp(1.0f, -149)};
    for (int direction : {0, 2, 3}) {
        SCOPED_TRACE(direction);
        ExpectSameWith1And8CPUs([&] {
            KXImage img(47, 59, 4, kKXPixelFloat, 0);
            FillNoise(img, 11);
            {
                ScopedFPControl callersMode(kHostFlushMode);
                img.ConvolveSeparable(11, taps, 5.5f, direction);
            }
            return ImageBytes(img);
        });
    }
}

}  // namespace flushtozero_test
