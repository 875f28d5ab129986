// Host frames whose rows or pixel data do not start on a component boundary (16-bit or float
// frames with odd row padding or an odd data address): both plug-ins refuse them before any
// pixel is read, as other malformed frames: the red fill for an input, a failed render for the
// Output. Under UndefinedBehaviorSanitizer a single misaligned read would end the run.
#include <string>

#include "tests/host/hostfixture.h"

namespace frames_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;

namespace {

// The spot checks below step 7 across and 5 down, so they land on x = 0, 7, 14, 21 and y = 0, 5,
// 10, 15.
const int W = 24, H = 18;

// One way of placing a frame in memory: the last three fields go to Frame::Make as they are, and
// `what` names the layout in a failure message.
struct Layout {
    const char* what;
    int padBytes;
    bool negativeRows;
    int dataOffset;
};

// Colours run in tenths from 0 to 1 and alpha is 1. Pixel (0, 0) holds 0, 0.5, 1.0, so a source
// that was read and copied through would not pass for the red fill.
Frame Textured(Depth d, const Layout& l)
{
    Frame f = Frame::Make(W, H, d, 4, l.padBytes, l.negativeRows, l.dataOffset);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            for (int c = 0; c < 3; ++c) f.Set(x, y, c, (float)((x * 7 + y * 3 + c * 5) % 11) / 10.0f);
            f.Set(x, y, 3, 1.0f);
        }
    return f;
}

Frame Vectors(Depth d, const Layout& l)
{
    Frame f = Frame::Make(W, H, d, 4, l.padBytes, l.negativeRows, l.dataOffset);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) f.Set(x, y, c, c == 0 ? 0.75f : c == 1 ? 0.5f : c == 2 ? 0.0f : 1.0f);
    return f;
}

}  // namespace

TEST(HostFrames, OffTheComponentBoundaryAreRefusedBeforeAnyPixelIsRead)
{
    // Clips that are not under test get this layout, so a refusal can come only from the one clip
    // the case names.
    const Layout aligned{"aligned", 0, false, 0};
    // A 16-bit row of 24 RGBA pixels takes 24 * 4 * 2 = 192 bytes. One byte of padding makes the
    // step 193, so the second row starts at an odd address even though the first does not.
    const Layout layouts[] = {
        {"odd row padding", 1, false, 0},
        {"odd row padding, rows downwards", 3, true, 0},
        {"data at an odd address", 0, false, 1},
    };
    enum Role { kSource, kTracking, kVectors, kOutput };
    struct Case {
        bool vectors;
        Role role;
        const char* clip;
    } cases[] = {
        {false, kSource, "Source"},       {false, kTracking, "Alt Track Src"}, {false, kOutput, "Output"},
        {true, kSource, "Source"},        {true, kVectors, "Motion Vectors"},  {true, kOutput, "Output"},
    };
    // 2 depths, 3 layouts and 6 clip roles make 36 renders.
    for (Depth d : {Depth::Short, Depth::Float})
        for (const Layout& l : layouts)
            for (const Case& c : cases) {
                const std::string what = std::string(c.vectors ? "Vorlane3_Vectors " : "Vorlane3 ") + c.clip + ", " +
                                         l.what + (d == Depth::Short ? ", 16-bit" : ", float");
                // A session per combination gives each its own host, so the image counts and
                // frames compared below belong to this render alone.
                Session s(c.vectors ? hosttest::Vectors() : hosttest::Vorlane3());
                s.instance->SetClipFrames("Source", 0, 4, Textured(d, c.role == kSource ? l : aligned));
                if (c.vectors) {
                    s.instance->SetClipFrames("Motion Vectors", 0, 4, Vectors(d, c.role == kVectors ? l : aligned));
                } else {
                    s.instance->SetConnected("FG Matte", false);
                    if (c.role == kTracking) s.instance->SetClipFrames("Alt Track Src", 0, 4, Textured(d, l));
                }
                testhost::Clip* output = s.instance->FindClip(kOfxImageEffectOutputClipName);
                // Set before Render, which takes its render window from this format.
                output->format = Textured(d, c.role == kOutput ? l : aligned);
                const Frame before = output->format;

                const OfxStatus status = s.Render(2);
                // at() throws if the host made no output frame for time 2, so the frame has to
                // exist even when the render is refused.
                const Frame& out = output->frames.at(2);
                if (c.role == kOutput) {
                    EXPECT_EQ(status, kOfxStatFailed) << what;
                    // A refused Output cannot take the red fill either: its bytes must be the ones
                    // it had before the render.
                    EXPECT_TRUE(out.buffer == before.buffer) << what;
                } else {
                    // A refused input is not a failure to the host: the render succeeds and the
                    // picture shows the error.
                    EXPECT_EQ(status, kOfxStatOK) << what;
                    for (int y = 0; y < H; y += 5)
                        for (int x = 0; x < W; x += 7) {
                            EXPECT_EQ(out.Get(x, y, 0), 1.0f) << what;  // opaque red
                            EXPECT_EQ(out.Get(x, y, 1), 0.0f) << what;
                            EXPECT_EQ(out.Get(x, y, 3), 1.0f) << what;
                        }
                }
                // Holds on the failed path too: a refused image still has to be given back.
                EXPECT_EQ(s.host.imagesFetched.load(), s.host.imagesReleased.load()) << what;
                // every input frame the host made is as it was made
                for (const char* clip : {"Source", "Alt Track Src", "Motion Vectors"}) {
                    testhost::Clip* in = s.instance->FindClip(clip);
                    // The list serves both plug-ins, so a clip this instance lacks is passed over.
                    if (!in) continue;
                    for (auto& tf : in->frames) {
                        EXPECT_TRUE(tf.second.buffer == in->format.buffer) << what << " " << clip;
                    }
                }
            }
}

}  // namespace frames_test
