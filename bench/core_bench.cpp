// Core operations on a 1920 x 1080 frame: the copies, conversions and premultiplication that
// every render goes through.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"

namespace {

const int kW = 1920, kH = 1080;

// Writes raw bytes whatever the pixel type (i = 10, y = 5 gives 315, kept as 59), so 16-bit and
// float samples start as the bit patterns those bytes form.
void Fill(KXImage& img)
{
    const size_t bytes = img.PixelBytesPerRow();
    for (int y = 0; y < img.height; ++y) {
        uint8_t* r = img.Row(y);
        for (size_t i = 0; i < bytes; ++i) r[i] = (uint8_t)(i * 31 + y);
    }
    if (img.pixelType == kKXPixelFloat) img.Scale(1e-30f);  // keep floats small and finite
}

void BM_CopyImage(benchmark::State& state)
{
    KXImage src(kW, kH, 4, (int)state.range(0), 1), dst(kW, kH, 4, (int)state.range(0), 0);
    Fill(src);
    for (auto _ : state) KXCopyImage(&dst, &src);
}
// A float frame holds four times the bytes of an 8-bit one, 33177600 against 8294400.
BENCHMARK(BM_CopyImage)->Arg(kKXPixelU8)->Arg(kKXPixelFloat);

void BM_ConvertFrom8ToFloat(benchmark::State& state)
{
    KXImage src(kW, kH, 4, kKXPixelU8, 0), dst(kW, kH, 4, kKXPixelFloat, 0);
    Fill(src);
    for (auto _ : state) dst.ConvertFrom(&src);
}
BENCHMARK(BM_ConvertFrom8ToFloat);

void BM_PremultiplyUnpremultiply(benchmark::State& state)
{
    KXImage img(kW, kH, 4, (int)state.range(0), 0);
    Fill(img);
    for (auto _ : state) {
        // Both calls work in place: premultiplying alone would darken partly transparent pixels
        // again on every iteration. The time reported is that of the pair.
        img.Premultiply();
        img.Unpremultiply();
    }
}
BENCHMARK(BM_PremultiplyUnpremultiply)->Arg(kKXPixelU8)->Arg(kKXPixelU16)->Arg(kKXPixelFloat);

void BM_AlphaIntoMatte(benchmark::State& state)
{
    KXImage rgba(kW, kH, 4, kKXPixelFloat, 0), matte(kW, kH, 1, kKXPixelU8, 0);
    Fill(rgba);
    // Takes component 3 of each RGBA pixel into the matte's only channel, so the time includes
    // going from float to 8-bit.
    for (auto _ : state) CopyCHannelIntoCHannelScaled(&matte, 0, &rgba, 3);
}
BENCHMARK(BM_AlphaIntoMatte);

}  // namespace
