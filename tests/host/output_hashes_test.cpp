// The rendered bytes of both plug-ins, pinned as hashes: small synthetic clips at every depth, one
// and two layers, both tracking directions, positive and negative amounts, each rendered with one
// CPU and with eight. A faster path that changes one output byte anywhere fails here, on the
// native and the 32-bit build alike (the inputs are made with integer arithmetic only, so both
// builds feed the plug-ins the same bytes).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/host/hostfixture.h"
#include "tests/support/lattice_noise.h"

namespace output_hashes_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;
using testhost::HostOptions;

namespace {

const int W = 128, H = 80;

// Smooth value noise on an 8-pixel lattice, 0..65535.
uint32_t Texture(int x, int y, uint32_t seed) { return LatticeNoise(x, y, seed, 16); }

// Stores a level 0..65535 as the depth's code: its high byte, itself, or level / 65535.
void Put(Frame& f, int x, int y, int c, uint32_t level)
{
    uint8_t* p = f.Row(y) + (size_t)x * f.PixelBytes();
    if (f.depth == Depth::Byte) {
        p[c] = (uint8_t)(level >> 8);
    } else if (f.depth == Depth::Short) {
        const uint16_t v = (uint16_t)level;
        std::memcpy(p + 2 * c, &v, 2);
    } else {
        const float v = (float)level / 65535.0f;
        std::memcpy(p + 4 * c, &v, 4);
    }
}

struct Square {
    int left, top;
    bool Covers(int x, int y) const { return x >= left && x < left + 36 && y >= top && y < top + 30; }
};

// Frame t: a textured square moving right and down over a background drifting left.
Square SquareAt(int t) { return {30 + 5 * t, 20 + 2 * t}; }

Frame Picture(int t, Depth depth)
{
    Frame f = Frame::Make(W, H, depth, 4);
    const Square sq = SquareAt(t);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = sq.Covers(x, y);
            for (int c = 0; c < 3; ++c)
                Put(f, x, y, c, in ? Texture(x - sq.left, y - sq.top, 11u + c) : Texture(x + 3 * t, y, 1u + c));
            Put(f, x, y, 3, 65535u);
        }
    return f;
}

Frame Matte(int t, Depth depth)
{
    Frame f = Frame::Make(W, H, depth, 1);
    const Square sq = SquareAt(t);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Put(f, x, y, 0, sq.Covers(x, y) ? 65535u : 0u);
    return f;
}

// A vector frame coded around mid-range: a swirl of up to `reach` of the maximum displacement, with a
// block of invalid vectors (alpha 0) when `holes` is set.
Frame VectorFrame(Depth depth, int reach, bool holes)
{
    Frame f = Frame::Make(W, H, depth, 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = (y - H / 2) * reach / H, dy = (W / 2 - x) * reach / W;  // -reach/2..reach/2 percent
            // 0..65535 with 32767.5 as zero: codes 32767 +- 327 per percent, clamped.
            auto code = [](int percent) {
                const int v = 32767 + percent * 327;
                return (uint32_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
            };
            Put(f, x, y, 0, code(dx));
            Put(f, x, y, 1, code(dy));
            Put(f, x, y, 2, 0u);
            const bool hole = holes && ((x >= 50 && x < 80 && y >= 20 && y < 44) || (x + y) % 23 == 0);
            Put(f, x, y, 3, hole ? 0u : 65535u);
        }
    return f;
}

uint64_t Hash(const Frame& f)
{
    uint64_t h = 1469598103934665603ull;
    const size_t bytes = (size_t)f.width * f.PixelBytes();
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* r = f.Row(y);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ r[i]) * 1099511628211ull;
    }
    return h;
}

struct V3Case {
    const char* what;
    Depth depth;
    bool twoLayers;
    int track;  // 0 previous frame, 1 next frame
    double amount, fgAmount, shrink;
    int display;
    uint64_t hash;
};

struct VecCase {
    const char* what;
    Depth depth;
    int reach;
    bool holes;
    double amount, maxDisplacement;
    uint64_t hash;
};

// Renders frame 2 on a host that gives the plug-in `cpus` CPUs and hashes the Output.
template <class Setup>
uint64_t RenderHash(OfxPlugin* plugin, unsigned cpus, Depth depth, Setup setup)
{
    HostOptions o;
    o.name = testhost::kNukeName;  // the plug-ins take their CPU count from this host
    o.numCPUs = cpus;
    Session s(plugin, o);
    s.instance->FindClip(kOfxImageEffectOutputClipName)->format = Frame::Make(W, H, depth, 4);
    setup(s);
    EXPECT_EQ(s.Render(2), kOfxStatOK);
    const Frame& out = s.instance->FindClip(kOfxImageEffectOutputClipName)->frames.at(2);
    // a pinned hash of an error fill or of an unblurred copy would pin nothing
    const testhost::Clip* source = s.instance->FindClip("Source");
    const auto frame2 = source->frames.find(2);
    EXPECT_NE(Hash(out), Hash(frame2 != source->frames.end() ? frame2->second : source->format));
    EXPECT_NE(std::memcmp(out.Row(0), out.Row(H / 2) + (size_t)(W / 2) * out.PixelBytes(), out.PixelBytes()), 0);
    return Hash(out);
}

std::string Hex(uint64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%016" PRIx64, v);
    return b;
}

}  // namespace

TEST(OutputHashes, Vorlane3)
{
    const V3Case cases[] = {
        {"8-bit, previous frame", Depth::Byte, false, 0, 1.0, 0.5, 0.0, 0, 0x1f05bd00f32030acull},
        {"16-bit, next frame", Depth::Short, false, 1, 1.5, 0.5, 0.0, 0, 0x7fa26ec1b18ed98aull},
        {"float, negative amount", Depth::Float, false, 0, -1.0, 0.5, 0.0, 0, 0xc2dfb06dfb45f047ull},
        {"8-bit, two layers, previous frame", Depth::Byte, true, 0, 1.0, 2.0, 0.0, 0, 0xaf173b14e49cfc1aull},
        {"16-bit, two layers, next frame, shrink", Depth::Short, true, 1, 0.75, 1.0, 2.0, 0, 0x7fe21f5eb8ab2315ull},
        {"float, two layers, negative amounts", Depth::Float, true, 1, -0.5, -1.0, 0.0, 0, 0x42120b96cb09ef15ull},
        {"8-bit, two layers, background only", Depth::Byte, true, 0, 2.0, 1.0, 0.0, 2, 0xd86e88b7aeff8e25ull},
    };
    for (const V3Case& c : cases) {
        for (unsigned cpus : {1u, 8u}) {
            const uint64_t h = RenderHash(Vorlane3(), cpus, c.depth, [&](Session& s) {
                s.instance->SetClipFrames("Source", 0, 4, Frame::Make(W, H, c.depth, 4));
                for (int t = 0; t <= 4; ++t) s.instance->SetFrame("Source", t, Picture(t, c.depth));
                if (c.twoLayers) {
                    s.instance->SetClipFrames("FG Matte", 0, 4, Frame::Make(W, H, c.depth, 1));
                    for (int t = 0; t <= 4; ++t) s.instance->SetFrame("FG Matte", t, Matte(t, c.depth));
                } else {
                    s.instance->SetConnected("FG Matte", false);
                }
                s.instance->SetParam("menuTrackFrame", {(double)c.track});
                s.instance->SetParam("menuDisplay", {(double)c.display});
                s.instance->SetParam("valMBAmount", {c.amount});
                s.instance->SetParam("valMBSensitivity", {70.0});
                s.instance->SetParam("valMBAmountFG1", {c.fgAmount});
                s.instance->SetParam("valMBSensitivityFG1", {70.0});
                s.instance->SetParam("valFG1InvMatteShrink", {c.shrink});
            });
            EXPECT_EQ(Hex(h), Hex(c.hash)) << c.what << ", " << cpus << " CPUs";
        }
    }
}

TEST(OutputHashes, Vectors)
{
    const VecCase cases[] = {
        {"8-bit, every vector valid", Depth::Byte, 60, false, 1.0, 10.0, 0xc4f398925de87661ull},
        {"16-bit, with holes", Depth::Short, 80, true, 1.5, 12.0, 0xea884ea655829d75ull},
        {"float, with holes, negative amount", Depth::Float, 60, true, -1.0, 10.0, 0x51d6d85bc5fa189cull},
        {"8-bit, with holes, long vectors", Depth::Byte, 100, true, 2.0, 40.0, 0x7aaa9e7f3c6a2999ull},
    };
    for (const VecCase& c : cases) {
        for (unsigned cpus : {1u, 8u}) {
            const uint64_t h = RenderHash(Vectors(), cpus, c.depth, [&](Session& s) {
                s.instance->SetClipFrames("Source", 0, 4, Frame::Make(W, H, c.depth, 4));
                s.instance->SetFrame("Source", 2, Picture(2, c.depth));
                s.instance->SetClipFrames("Motion Vectors", 0, 4, VectorFrame(c.depth, c.reach, c.holes));
                s.instance->SetParam("valMBAmount", {c.amount});
                s.instance->SetParam("valMaxDisplace", {c.maxDisplacement});
            });
            EXPECT_EQ(Hex(h), Hex(c.hash)) << c.what << ", " << cpus << " CPUs";
        }
    }
}

}  // namespace output_hashes_test
