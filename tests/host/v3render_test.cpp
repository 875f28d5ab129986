// Vorlane3 renders through the stand-in host, as a real host drives it.
#include <cmath>

#include "tests/host/hostfixture.h"

namespace v3render_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;
using testhost::HostOptions;

namespace {

// The regions measured in the tests are pixel positions chosen for this frame size, so they must
// be revised if it changes.
const int W = 160, H = 96;

// A separable texture, so that a smear along x leaves the differences down a column alone.
float Tex(double x, double y, double seed)
{
    // The terms add up to 0.5 plus or minus 0.36 at most, so values stay between 0.14 and 0.86 and
    // integer depths do not clip them. As x and y are in separate terms, a difference along one
    // axis does not depend on the other.
    return (float)(0.5 + 0.12 * (std::sin(0.35 * x + seed) + 0.5 * std::sin(0.17 * x + 2 * seed)) +
                   0.12 * (std::sin(0.3 * y - seed) + 0.5 * std::sin(0.13 * y + 3 * seed)));
}

// A textured 40x40 square at x = 40 + speed * t over a static textured background.
Frame SquareFrame(double t, int speed, Depth depth, int channels = 4, bool matteOnly = false)
{
    Frame f = Frame::Make(W, H, depth, channels);
    // At t = 2 and speed 8 the square covers x 56 to 95 and y 28 to 67; the measured regions rely
    // on these numbers.
    const int left = 40 + (int)(speed * t), top = 28;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= left && x < left + 40 && y >= top && y < top + 40;
            // The square's texture is measured from its own corner, so it travels with the square,
            // while the background's is fixed to the frame. Different seeds keep the two apart,
            // and the fourth channel is opaque.
            for (int c = 0; c < channels; ++c) {
                float v;
                if (matteOnly)
                    v = in ? 1.0f : 0.0f;
                else if (c == 3)
                    v = 1.0f;
                else
                    v = in ? Tex(x - left, y - top, 3.0 + c) : Tex(x, y, 1.0 + c);
                f.Set(x, y, c, v);
            }
        }
    return f;
}

// The range and format are set first and the pictures are then put in one by one, so each time
// from first to last has its own picture.
void UseClip(Session& s, const char* clip, int speed, Depth depth, int first = 0, int last = 4)
{
    s.instance->SetClipFrames(clip, first, last, Frame::Make(W, H, depth, 4));
    for (int t = first; t <= last; ++t) s.instance->SetFrame(clip, t, SquareFrame(t, speed, depth));
}

// The Output gets a format alone. Tests that need other clips, missing frames or an Output of
// another size change them after this call, which would otherwise overwrite them.
void Prepare(Session& s, Depth depth, int speed = 8)
{
    UseClip(s, "Source", speed, depth);
    s.instance->FindClip("Output")->format = Frame::Make(W, H, depth, 4);
}

// Indexing adds an empty frame if that time has none, so look at an output after the render and
// not before.
Frame& Output(Session& s, double t) { return s.instance->FindClip("Output")->frames[t]; }
Frame& Input(Session& s, const char* clip, double t) { return s.instance->FindClip(clip)->frames[t]; }

// Sums the squared differences between each pixel and its neighbour at (dx, dy) in channel 1. A
// step of (1, 0) measures detail along x and (0, 1) detail down the columns; blur lowers the sum.
// The region must end at least one step inside the frame, as the neighbour is read too.
double Variation(const Frame& f, int x0, int x1, int y0, int y1, int dx, int dy)
{
    double s = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double d = f.Get(x + dx, y + dy, 1) - f.Get(x, y, 1);
            s += d * d;
        }
    return s;
}

bool Fetched(Session& s, const std::string& clip, double t)
{
    // std::to_string writes a double with six decimals, so time 1 is looked for as "1.000000". The
    // whole log line must match.
    const std::string want = "clipGetImage " + clip + " " + std::to_string(t);
    for (const std::string& l : s.host.LogLines())
        if (l == want) return true;
    return false;
}

// Compares totals since the host began, so it belongs after the render, when the plug-in should
// hold no image or block.
void ExpectEverythingGivenBack(Session& s)
{
    EXPECT_EQ(s.host.imagesFetched.load(), s.host.imagesReleased.load());
    EXPECT_EQ(s.host.blocksAllocated.load(), s.host.blocksFreed.load());
}

}  // namespace

TEST(V3Render, BlurFollowsTheMotionAtEveryDepth)
{
    for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
        Session s(Vorlane3());
        Prepare(s, depth);
        // A copy, because the frame itself is what the render might change.
        testhost::FrameBuffer inputBefore = Input(s, "Source", 2).buffer;
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        const Frame& src = Input(s, "Source", 2);
        const Frame& out = Output(s, 2);
        // inside the square's path detail along x is smeared, detail down the columns stays
        const double hIn = Variation(src, 66, 86, 36, 60, 1, 0), hOut = Variation(out, 66, 86, 36, 60, 1, 0);
        // The region stays ten pixels from the square's left and right edges at t = 2, so its own
        // texture is measured and not the step to the background.
        const double vIn = Variation(src, 66, 86, 36, 60, 0, 1), vOut = Variation(out, 66, 86, 36, 60, 0, 1);
        // Rows are judged against columns, so a loss common to both does not pass for motion blur.
        // If columns keep 0.95 of their detail, rows must keep less than 0.76.
        EXPECT_LT(hOut / hIn, 0.8 * (vOut / vIn)) << (int)depth;
        EXPECT_GT(vOut / vIn, 0.9) << (int)depth;
        // far from it the background is unchanged
        for (int y = 84; y < 94; ++y)
            for (int x = 130; x < 155; ++x) ASSERT_NEAR(out.Get(x, y, 0), src.Get(x, y, 0), 3e-3) << (int)depth;
        EXPECT_EQ(src.buffer, inputBefore);
        ExpectEverythingGivenBack(s);
    }
}

TEST(V3Render, DisplaysAndDirections)
{
    {
        Session s(Vorlane3());
        Prepare(s, Depth::Byte);
        s.instance->SetParam("menuDisplay", {3});  // Source Unblurred
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        // The bytes must be equal: this display may not round or filter anything.
        EXPECT_EQ(Output(s, 2).buffer, Input(s, "Source", 2).buffer);
    }
    {
        Session s(Vorlane3());  // "Previous Frame" at the first frame takes the next one
        Prepare(s, Depth::Byte);
        ASSERT_EQ(s.Render(0), kOfxStatOK);
        // The clip starts at 0, so there is no frame at -1 to track; the log shows which neighbour
        // was used in its place.
        EXPECT_TRUE(Fetched(s, "Source", 1));
    }
    {
        Session s(Vorlane3());  // "Next Frame" without t + 1 takes t - 1
        Prepare(s, Depth::Byte);
        s.instance->SetParam("menuTrackFrame", {1});
        // Both steps are needed: the frame at 3 is removed, and the host is kept from making a new
        // one when asked for it.
        s.instance->FindClip("Source")->frames.erase(3);
        s.instance->FindClip("Source")->autoFrames = false;
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        EXPECT_TRUE(Fetched(s, "Source", 1));
        ExpectEverythingGivenBack(s);
    }
    {
        Session s(Vorlane3());  // a negative amount extrapolates away from the blur
        Prepare(s, Depth::Float);
        s.instance->SetParam("valMBAmount", {-1});
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        // The reverse of the blur test: moving away from the smeared picture strengthens detail
        // along x, so the output must vary more than the input.
        EXPECT_GT(Variation(Output(s, 2), 66, 86, 36, 60, 1, 0), Variation(Input(s, "Source", 2), 66, 86, 36, 60, 1, 0));
    }
}

TEST(V3Render, AltTrackSourceDrivesTheMotion)
{
    {
        Session s(Vorlane3());
        Prepare(s, Depth::Float, 0);                 // a static Source...
        UseClip(s, "Alt Track Src", 8, Depth::Byte);  // ...tracked on a moving clip of another depth
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        // The still Source square covers x 40 to 79, so this region lies inside it and, without
        // motion of its own, can be smeared by the tracked clip alone.
        const double hIn = Variation(Input(s, "Source", 2), 54, 74, 36, 60, 1, 0);
        EXPECT_LT(Variation(Output(s, 2), 54, 74, 36, 60, 1, 0), 0.8 * hIn);
        ExpectEverythingGivenBack(s);
    }
    {
        Session s(Vorlane3());  // another size: half-transparent red, status 0
        Prepare(s, Depth::Byte);
        // One column less is enough to make the frames unusable together.
        s.instance->SetClipFrames("Alt Track Src", 0, 4, Frame::Make(W - 1, H, Depth::Byte, 4));
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        const Frame& out = Output(s, 2);
        // This is pixel 7 of row 5, four bytes a pixel. Half alpha is 127.5 and is stored as 128.
        EXPECT_EQ(out.Row(5)[4 * 7 + 0], 255);
        EXPECT_EQ(out.Row(5)[4 * 7 + 3], 128);
    }
}

TEST(V3Render, MattesSeparateTheLayers)
{
    // Sets up the moving Source with a matte that follows the same square. The matte may have one
    // channel or four, and its frames may be withheld while the clip stays set up.
    auto session = [](Session& s, int matteChannels, bool withMatteFrames) {
        Prepare(s, Depth::Byte);
        testhost::Clip* m = s.instance->FindClip("FG Matte");
        s.instance->SetClipFrames("FG Matte", 0, 4, Frame::Make(W, H, Depth::Byte, matteChannels));
        if (!withMatteFrames) m->missingFrames = true;
        for (int t = 0; t <= 4; ++t) {
            Frame f = SquareFrame(t, 8, Depth::Byte, matteChannels, true);
            // Green and blue are 0 and alpha is 1 over the whole frame, so a matte read from any
            // channel but red would not have the square's shape.
            if (matteChannels == 4)  // the matte in red only
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        for (int c = 1; c < 4; ++c) f.Set(x, y, c, c == 3 ? 1.0f : 0.0f);
            s.instance->SetFrame("FG Matte", t, f);
        }
    };
    Session alpha(Vorlane3()), red(Vorlane3()), none(Vorlane3()), missing(Vorlane3());
    session(alpha, 1, true);
    session(red, 4, true);
    red.instance->SetParam("menuFG1MatteChannel", {0});
    Prepare(none, Depth::Byte);
    session(missing, 1, false);
    for (Session* s : {&alpha, &red, &none, &missing}) ASSERT_EQ(s->Render(2), kOfxStatOK);
    // The same matte must give the same bytes, whichever channel carries it.
    EXPECT_EQ(Output(red, 2).buffer, Output(alpha, 2).buffer);
    // A matte clip that yields no frames must render as if there were no matte at all.
    EXPECT_EQ(Output(missing, 2).buffer, Output(none, 2).buffer);
    // Without this check, the two above would also pass if mattes were ignored altogether.
    EXPECT_NE(Output(alpha, 2).buffer, Output(none, 2).buffer);
    for (Session* s : {&alpha, &red, &missing}) ExpectEverythingGivenBack(*s);

    Session fg(Vorlane3()), bg(Vorlane3());
    session(fg, 1, true);
    session(bg, 1, true);
    fg.instance->SetParam("menuDisplay", {1});
    bg.instance->SetParam("menuDisplay", {2});
    ASSERT_EQ(fg.Render(2), kOfxStatOK);
    ASSERT_EQ(bg.Render(2), kOfxStatOK);
    // The point (140, 88) is well clear of the square at every time from 0 to 4, while (60, 40) is
    // inside it at t = 2. There the background must be filled in and opaque although the square
    // hides it in the Source.
    EXPECT_EQ(Output(fg, 2).Get(140, 88, 3), 0.0f);  // the foreground alone: clear outside it
    EXPECT_EQ(Output(bg, 2).Get(60, 40, 3), 1.0f);   // the background completed behind it
}

TEST(V3Render, ErrorFillsAndStatuses)
{
    // Each case gives the fill and the status expected together: a fault shown to the user as a
    // coloured frame still returns status 0. Time 9 lies beyond the clip, which ends at 4, and
    // gives clear black.
    struct Case {
        const char* what;
        std::function<void(Session&)> setup;
        double time;
        float r, g, b, a;
        OfxStatus status;
    } cases[] = {
        {"unconnected Source", [](Session& s) { s.instance->SetConnected("Source", false); }, 2, 1, 0, 0, 1, 0},
        {"time outside", [](Session&) {}, 9, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Session s(Vorlane3());
        Prepare(s, Depth::Float);
        // The setup comes after Prepare because it changes clips that Prepare has filled.
        c.setup(s);
        EXPECT_EQ(s.Render(c.time), c.status) << c.what;
        const Frame& out = Output(s, c.time);
        EXPECT_EQ(out.Get(3, 3, 0), c.r) << c.what;
        EXPECT_EQ(out.Get(3, 3, 3), c.a) << c.what;
        ExpectEverythingGivenBack(s);
    }
    {
        HostOptions o;
        // The first three polls answer 0 and the fourth asks to stop, so the render is under way
        // when it is interrupted. It still returns OK, with a fill in place of a picture.
        o.abortAfterPolls = 3;
        Session s(Vorlane3(), o);
        Prepare(s, Depth::Float);
        EXPECT_EQ(s.Render(2), kOfxStatOK);
        EXPECT_FLOAT_EQ(Output(s, 2).Get(3, 3, 0), 0.9f);  // orange
        EXPECT_FLOAT_EQ(Output(s, 2).Get(3, 3, 1), 0.6f);
        ExpectEverythingGivenBack(s);
    }
    // Each number is how many of the render's allocations succeed before one fails, which tries
    // the clean-up at several depths.
    for (long fail : {0L, 1L, 3L, 10L}) {
        HostOptions o;
        Session s(Vorlane3(), o);
        Prepare(s, Depth::Byte);
        // The limit counts from the host's start, so the attempts made before the render are
        // added. After 7 attempts, a fail of 3 sets it to 10 and the render's fourth allocation is
        // refused.
        s.host.options.failAllocAfter = s.host.allocAttempts.load() + fail;
        OfxStatus st = s.Render(2);
        // OK is accepted too, since a render may need fewer allocations than the limit allows.
        // What must hold in either case is the balance checked next.
        EXPECT_TRUE(st == kOfxStatErrMemory || st == kOfxStatOK) << st;
        ExpectEverythingGivenBack(s);
    }
}

TEST(V3Render, UnpremultipliedInputsStayUntouched)
{
    // The render is tried under two host names, as the plug-in can behave differently on Nuke.
    for (const char* host : {testhost::kOtherName, testhost::kNukeName}) {
        HostOptions o;
        o.name = host;
        Session s(Vorlane3(), o);
        Prepare(s, Depth::Byte);
        for (auto& kv : s.instance->FindClip("Source")->frames) {
            kv.second.premultiplication = kOfxImageUnPreMultiplied;
            // Half alpha makes premultiplying change the colours; on opaque pixels it would do
            // nothing and the test would show nothing.
            for (int x = 0; x < W; ++x) kv.second.Set(x, 5, 3, 0.5f);  // half-transparent row
        }
        // Taken after the edits above, so it is what the plug-in is given.
        testhost::FrameBuffer before = Input(s, "Source", 2).buffer;
        // Showing the Source without blur lets the output be compared with it pixel by pixel.
        s.instance->SetParam("menuDisplay", {3});
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        EXPECT_EQ(Input(s, "Source", 2).buffer, before) << host;
        // premultiplied then unpremultiplied again: the output is the Source within rounding
        for (int x = 0; x < W; x += 7) EXPECT_NEAR(Output(s, 2).Get(x, 5, 0), Input(s, "Source", 2).Get(x, 5, 0), 2.5 / 255);
        ExpectEverythingGivenBack(s);
    }
}

TEST(V3Render, BandsGiveIdenticalResults)
{
    testhost::FrameBuffer results[2];
    // On Nuke the plug-in takes its CPU count from the host and runs its bands on the host's threads.
    for (int i = 0; i < 2; ++i) {
        HostOptions o;
        o.name = testhost::kNukeName;
        // One CPU against eight: the way the rows are shared out must not show in the result.
        o.numCPUs = i == 0 ? 1 : 8;
        Session s(Vorlane3(), o);
        Prepare(s, Depth::Byte);
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        // Copied out because the session and its frames end with this pass of the loop.
        results[i] = Output(s, 2).buffer;
    }
    // Equal bytes are asked for, with no tolerance, so a seam between bands would fail here.
    EXPECT_EQ(results[0], results[1]);
}

TEST(V3Render, EachLayerIsBlurredAlongItsOwnMotion)
{
    // the foreground square moves right while the background moves left: both smear along x,
    // each by its own measured motion
    Session s(Vorlane3());
    s.instance->FindClip("Output")->format = Frame::Make(W, H, Depth::Float, 4);
    s.instance->SetClipFrames("Source", 0, 4, Frame::Make(W, H, Depth::Float, 4));
    s.instance->SetClipFrames("FG Matte", 0, 4, Frame::Make(W, H, Depth::Float, 1));
    for (int t = 0; t <= 4; ++t) {
        Frame f = Frame::Make(W, H, Depth::Float, 4), m = Frame::Make(W, H, Depth::Float, 1);
        // At t = 2 the square has moved 16 pixels right and the background 16 left. One motion for
        // the whole frame could not fit both.
        const int left = 40 + 8 * t, top = 28, bgShift = -8 * t;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = x >= left && x < left + 40 && y >= top && y < top + 40;
                for (int c = 0; c < 3; ++c)
                    f.Set(x, y, c, in ? Tex(x - left, y - top, 3.0 + c) : Tex(x - bgShift, y, 1.0 + c));
                f.Set(x, y, 3, 1.0f);
                // The matte is exactly the square, so the layers are separated along its true
                // edge.
                m.Set(x, y, 0, in ? 1.0f : 0.0f);
            }
        s.instance->SetFrame("Source", t, f);
        s.instance->SetFrame("FG Matte", t, m);
    }
    ASSERT_EQ(s.Render(2), kOfxStatOK);
    const Frame& src = Input(s, "Source", 2);
    const Frame& out = Output(s, 2);
    struct Region {
        // At t = 2 the square covers x 56 to 95: the first region is inside it, the second starts
        // 14 pixels to its right and sees background alone.
        int x0, x1, y0, y1;
    } regions[] = {{62, 82, 36, 60}, {110, 140, 10, 80}};  // the square, and background beside it
    for (const Region& r : regions) {
        const double h = Variation(out, r.x0, r.x1, r.y0, r.y1, 1, 0) / Variation(src, r.x0, r.x1, r.y0, r.y1, 1, 0);
        const double v = Variation(out, r.x0, r.x1, r.y0, r.y1, 0, 1) / Variation(src, r.x0, r.x1, r.y0, r.y1, 0, 1);
        EXPECT_LT(h, 0.8 * v) << r.x0;
        // Detail down the columns must survive in both layers, or a plain blur in all directions
        // would pass too.
        EXPECT_GT(v, 0.85) << r.x0;
    }
    ExpectEverythingGivenBack(s);
}

TEST(V3Render, SourceUnblurredIntoALargerOutputLeavesNoPixelUnwritten)
{
    // the Output wider and taller than the Source (and once of another depth): the copy covers
    // the centred overlap, the half-transparent red of mismatched frames the rest
    struct Case {
        Depth source, output;
    } cases[] = {{Depth::Byte, Depth::Byte}, {Depth::Float, Depth::Float}, {Depth::Float, Depth::Byte}};
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.source * 10 + (int)c.output);
        Session s(Vorlane3());
        Prepare(s, c.source);
        s.instance->SetParam("menuDisplay", {3});
        // The Output is 172 by 103, so the centred Source starts at x 6 and y 3. The odd spare row
        // falls on the far side, which has 4 rows to the near side's 3.
        const int ow = W + 12, oh = H + 7;
        // The value 0.25 in all channels is neither the red fill nor an opaque Source pixel, so a
        // pixel the render leaves out fails both tests below.
        Frame marker = Frame::Make(ow, oh, c.output, 4);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                for (int ch = 0; ch < 4; ++ch) marker.Set(x, y, ch, 0.25f);
        testhost::Clip* output = s.instance->FindClip("Output");
        output->format = marker;
        // The filled frame is put at the time to be rendered, so that the plug-in writes over the
        // marker.
        output->frames[2] = marker;
        ASSERT_EQ(s.Render(2), kOfxStatOK);
        const Frame& out = Output(s, 2);
        const Frame& src = Input(s, "Source", 2);
        // Half a code allows for rounding a float Source to bytes. Between byte frames it still
        // means equal, since different codes are at least 1/255 apart.
        const float tol = c.output == Depth::Byte ? 0.5f / 255 : 0.0f;
        int copied = 0;
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                const int sx = x - (ow - W) / 2, sy = y - (oh - H) / 2;
                const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                const bool red = out.Get(x, y, 0) == 1.0f && out.Get(x, y, 1) == 0.0f && out.Get(x, y, 2) == 0.0f &&
                                 std::fabs(out.Get(x, y, 3) - 0.5f) <= 1.0f / 255;
                // Starting from inside keeps the Source from being read outside its bounds, where
                // sx or sy would be negative or too large.
                bool same = inside;
                for (int ch = 0; ch < 4 && same; ++ch) same = std::fabs(out.Get(x, y, ch) - src.Get(sx, sy, ch)) <= tol;
                copied += same;
                ASSERT_TRUE(red || same) << x << "," << y;
                // In the border there is no Source pixel to copy, so the fill is the one right
                // answer.
                if (!inside) {
                    ASSERT_TRUE(red) << x << "," << y;
                }
            }
        // frames of one depth are copied where they overlap
        if (c.source == c.output) {
            // The whole Source, 160 * 96 = 15360 pixels, must arrive. For mixed depths the red
            // fill is accepted inside as well, so no count is asked for.
            EXPECT_EQ(copied, W * H);
        }
        ExpectEverythingGivenBack(s);
    }
}

}  // namespace v3render_test
