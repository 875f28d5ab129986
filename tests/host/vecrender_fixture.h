#pragma once
// A Vorlane3_Vectors instance in the stand-in host with a Source clip, a "Motion Vectors" clip and
// an Output format, rendered one frame at a time. Every render checks what must hold on every
// path: the host's input frames are byte-identical afterwards, every image fetched was released
// and every block allocated was freed.
#include <cstring>
#include <functional>
#include <vector>

#include "tests/host/hostfixture.h"

namespace hosttest {

using testhost::Depth;
using testhost::Frame;

const char* const kVecClip = "Motion Vectors";
const Depth kAllDepths[] = {Depth::Byte, Depth::Short, Depth::Float};

inline const char* DepthLabel(Depth d) { return d == Depth::Byte ? "8-bit" : d == Depth::Short ? "16-bit" : "float"; }

// A component in stored units (0..255, 0..65535, floats as stored).
inline float Raw(const Frame& f, int x, int y, int c)
{
    const uint8_t* p = f.Row(y) + (size_t)x * f.PixelBytes() + (size_t)c * f.BytesPerComponent();
    if (f.depth == Depth::Byte) return p[0];
    if (f.depth == Depth::Short) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The white point of a depth in stored units.
inline float Full(Depth d) { return d == Depth::Byte ? 255.0f : d == Depth::Short ? 65535.0f : 1.0f; }

struct Layout {
    int padBytes = 0;
    bool negativeRows = false;
};

// A frame whose pixels are given as fractions of the white point (channel count of `channels`).
inline Frame MakeFrame(int w, int h, Depth d, const std::function<float(int x, int y, int c)>& f, Layout l = Layout(),
                       int channels = 4)
{
    Frame frame = Frame::Make(w, h, d, channels, l.padBytes, l.negativeRows);
    // padding holds a pattern, so a write past the pixels of a row shows
    std::memset(frame.buffer.data(), 0xA5, frame.buffer.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) frame.Set(x, y, c, f(x, y, c));
    return frame;
}

// The fraction whose stored code stands for the displacement v * maxDisplacement (v in -1..1):
// codes 127 +- 127 v (8-bit), 32767 +- 32767 v (16-bit), 0.5 + 0.5 v (float).
inline float VectorCode(Depth d, double v)
{
    if (d == Depth::Float) return (float)(0.5 + 0.5 * v);
    double half = d == Depth::Byte ? 127.0 : 32767.0;
    return (float)((half + half * v) / (2.0 * half + 1.0));
}

// A vector frame: vx, vy in -1..1 of the maximum displacement, alpha 0..1.
struct Vector {
    double vx, vy, alpha;
};
inline Frame MakeVectors(int w, int h, Depth d, const std::function<Vector(int x, int y)>& f, Layout l = Layout())
{
    return MakeFrame(
        w, h, d,
        [&](int x, int y, int c) {
            Vector v = f(x, y);
            return c == 0 ? VectorCode(d, v.vx) : c == 1 ? VectorCode(d, v.vy) : c == 2 ? 0.0f : (float)v.alpha;
        },
        l);
}

struct VectorScene {
    explicit VectorScene(testhost::HostOptions options = testhost::HostOptions()) : s(Vectors(), std::move(options))
    {
        SetParam("valMBAmount", 1.0);
        SetParam("valMaxDisplace", 10.0);
    }

    void SetParam(const char* name, double v) { s.instance->SetParam(name, {v}); }
    // Frames for every time of [first, last].
    void SetSource(const Frame& f, double first = 0, double last = 10)
    {
        s.instance->SetClipFrames("Source", first, last, f);
    }
    void SetVectors(const Frame& f, double first = 0, double last = 10)
    {
        s.instance->SetClipFrames(kVecClip, first, last, f);
    }
    void SetOutput(const Frame& f) { s.instance->FindClip(kOfxImageEffectOutputClipName)->format = f; }
    // An Output of the Source's size and depth, prefilled with a marker that no fill writes.
    void SetOutputLike(const Frame& src, Layout l = Layout())
    {
        SetOutput(MakeFrame(
            src.width, src.height, src.depth, [](int, int, int) { return 0.25f; }, l));
    }

    OfxStatus Render(double time = 1, double scaleX = 1, double scaleY = 1)
    {
        testhost::Host& h = s.host;
        OfxStatus status = s.Render(time, scaleX, scaleY);
        EXPECT_EQ(h.imagesFetched.load(), h.imagesReleased.load()) << "images kept by the plug-in";
        EXPECT_EQ(h.blocksAllocated.load(), h.blocksFreed.load()) << "blocks kept by the plug-in";
        for (const char* name : {"Source", kVecClip}) {
            testhost::Clip* c = s.instance->FindClip(name);
            for (auto& tf : c->frames) EXPECT_TRUE(tf.second.buffer == c->format.buffer) << name << " was written";
        }
        return status;
    }
    const Frame& Output(double time = 1)
    {
        return s.instance->FindClip(kOfxImageEffectOutputClipName)->frames.at(time);
    }

    Session s;
};

// Every component of two frames of one size, in stored units.
inline std::vector<float> Components(const Frame& f)
{
    std::vector<float> v;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < f.channels; ++c) v.push_back(Raw(f, x, y, c));
    return v;
}

}  // namespace hosttest
