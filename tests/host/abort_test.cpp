// Both plug-ins at full HD with the host's abort turning true a set time after the render began:
// the render stops, answers success and shows the abort's orange. How soon it stops is measured
// by bench/abort_latency_bench.cpp.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/host/hostfixture.h"

namespace abort_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;
using testhost::HostOptions;

TEST(AbortDuringRender, FullHDStopsWithTheAbortFill)
{
    const int W = 1920, H = 1080;
    for (bool vectors : {false, true})
        for (Depth depth : {Depth::Byte, Depth::Float}) {
            SCOPED_TRACE(vectors ? "Vorlane3_Vectors" : "Vorlane3");
            SCOPED_TRACE(depth == Depth::Byte ? "8-bit" : "float");
            HostOptions o;
            o.name = testhost::kNukeName;  // one CPU, as the host says
            o.numCPUs = 1;
            o.abortAfterSeconds = 0.03;
            Session s(vectors ? Vectors() : Vorlane3(), o);
            // rows of a texture along x, and vectors half the maximum displacement to the right
            auto frame = [&](const std::function<float(int x, int c)>& value) {
                Frame f = Frame::Make(W, H, depth, 4);
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 4; ++c) f.Set(x, 0, c, value(x, c));
                for (int y = 1; y < H; ++y) std::memcpy(f.Row(y), f.Row(0), (size_t)W * f.PixelBytes());
                return f;
            };
            s.instance->SetClipFrames("Source", 0, 4, frame([](int x, int c) {
                                          return c == 3 ? 1.0f : (float)(0.5 + 0.4 * std::sin(0.07 * x + 2.0 * c));
                                      }));
            if (vectors) {
                s.instance->SetClipFrames("Motion Vectors", 0, 4, frame([](int, int c) {
                                              return c == 0 ? 0.75f : c == 1 ? 0.5f : c == 2 ? 0.0f : 1.0f;
                                          }));
            } else {
                s.instance->SetConnected("FG Matte", false);
            }
            // the Output frame is made before the render, so that the host's own work does not
            // use up the time before the abort
            testhost::Clip* output = s.instance->FindClip(kOfxImageEffectOutputClipName);
            output->format = Frame::Make(W, H, depth, 4);
            output->frames[2] = output->format;
            EXPECT_EQ(s.Render(2), kOfxStatOK);
            const Frame& out = output->frames.at(2);
            const std::vector<double>& polls = s.host.abortPollTimes;
            ASSERT_FALSE(polls.empty());
            // Vorlane3_Vectors gives the Output back untouched when the abort is there at its
            // first check (the time can run out before it on a slow machine)
            const bool untouched = vectors && polls[0] >= o.abortAfterSeconds;
            const float tolerance = depth == Depth::Byte ? 1.0f / 255 : 1e-6f;
            for (int y : {0, H / 2, H - 1}) {
                EXPECT_NEAR(out.Get(W / 3, y, 0), untouched ? 0.0f : 0.9f, tolerance);
                EXPECT_NEAR(out.Get(W / 3, y, 1), untouched ? 0.0f : 0.6f, tolerance);
                EXPECT_EQ(out.Get(W / 3, y, 3), untouched ? 0.0f : 1.0f);
            }
            EXPECT_EQ(s.host.imagesFetched.load(), s.host.imagesReleased.load());
            EXPECT_EQ(s.host.blocksAllocated.load(), s.host.blocksFreed.load());
        }
}

}  // namespace abort_test
