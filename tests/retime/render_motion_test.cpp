// The retiming engine's render with motion and one layer: supplied, estimated and tracked flows,
// the frames moved along them by every method and warp method, flows kept between renders,
// interlaced output, host channel order, and the giving back of everything on every way out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/retime/qntempiro4_movers.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace render_motion_test
{

namespace
{

const int kW = 64, kH = 40;
// Vectors are coded as 0.5 + d / (2 * 16), so 0 to 1 spans -16 to 16 pixels. The pan of 8 codes as
// 0.75 and its reverse as 0.25, both exact in a float, which lets later tests compare bytes.
const float kMaxDisplacement = 16.0f;
const float kPan = 8.0f;  // pixels per frame the whole picture moves right

// The moving square's first frame, panned right by `shift` pixels.
KXImagePtr PanFrame(int type, float shift, int w = kW, int h = kH)
{
    // The scene stays at time 0 and the pan comes from shifting the coordinate it is read at, so a
    // picture shifted by 8 reads x = -8 at its left column. New content enters there rather than
    // an empty border.
    FakeMovingSquare scene;
    scene.left = 16.0f;
    scene.top = 8.0f;
    KXImagePtr frame = KXNewWorkImage(w, h, 4, type);
    FillImage(*frame, [&](int x, int y, int c) {
        // The shift is cut to an int, so callers must pass whole pixels: 4.0 for halfway between
        // two frames, and multiples of 8 from PanAt.
        const double v = (double)scene.Value(x - (int)shift, y, c, 0.0f) * frame->maxValue;
        // Integer depths round to the nearest step, while float keeps the value unrounded.
        return (float)(type == kKXPixelFloat ? v : std::floor(v + 0.5));
    });
    return frame;
}

// A vector image coding one displacement everywhere.
KXImagePtr UniformVectors(float dx, float dy, int w = kW, int h = kH)
{
    KXImagePtr v = KXNewWorkImage(w, h, 4, kKXPixelFloat);
    FillImage(*v, [&](int, int, int c) {
        // For dx = 8 and dy = 0 this stores 0.75 and 0.5. The two remaining channels carry no
        // motion: 0 in the third and 1 in alpha.
        if (c == 0) return 0.5f + dx / (2.0f * kMaxDisplacement);
        if (c == 1) return 0.5f + dy / (2.0f * kMaxDisplacement);
        return c == 3 ? 1.0f : 0.0f;
    });
    return v;
}

KXImagePtr UniformFlow(float dx, float dy, int w = kW, int h = kH)
{
    // Two channels in plain pixels, x then y, without the coding of UniformVectors. It is what the
    // engine should hold after decoding those vectors, so expected images are built from it.
    KXImagePtr f = KXNewWorkImage(w, h, 2, kKXPixelFloat);
    FillImage(*f, [&](int, int, int c) { return c == 0 ? dx : dy; });
    return f;
}

// Frame f of a pan of kPan pixels per frame (frame 12 unpanned).
float PanAt(int f) { return kPan * (float)(f - 12); }

// The destructor body runs before the hooks member is destroyed, so the count is read while the
// hooks are still installed.
struct LeakCheck {
    ~LeakCheck() { EXPECT_EQ(hooks.Outstanding(), 0); }
    CountingMemHooks hooks;
};

// A host in B, G, R, A order, bottom-up with padded rows, with frames first..last of a pan.
struct PanFixture {
    // Pass checkLeaks false when a test installs memory hooks of its own, because hooks do not
    // nest. A last below first supplies no frames at all, which SquareFixture uses to put in its
    // own.
    explicit PanFixture(int type = kKXPixelU8, int first = 11, int last = 14, bool checkLeaks = true, int w = kW,
                        int h = kH)
        : leaks(checkLeaks ? new LeakCheck : nullptr), type(type), w(w), h(h)
    {
        host.layout = FakeRetimeHost::BGRA(0, 4);
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(host.CreateInternal(), 0);
        for (int f = first; f <= last; ++f) {
            // Source and tracking frames hold the same picture, so the output cannot tell which
            // was read. Tests that care count the fetches instead.
            host.SetSourceFrame(f, *Frame(f));
            host.SetTrackFrame(f, *Frame(f));
        }
        output = host.NewOutput(w, h, type);
    }
    // The checks run before any member is destroyed: the host must have every image back and its
    // buffers unspoiled first, then the members go and the leak count is taken last.
    ~PanFixture()
    {
        host.ExpectAllReleased();
        host.ExpectUntouched();
    }
    KXImagePtr Frame(int f) const { return PanFrame(type, PanAt(f), w, h); }
    // The host's vectors of the pan: forward at every frame, backward too unless told.
    void SupplyVectors(int first, int last, bool backward = true)
    {
        host.useSuppliedVectors = 1;
        for (int f = first; f <= last; ++f) {
            // Forward at frame f points to f + 1 and backward at f points to f - 1, hence the
            // opposite signs. A render between 12 and 13 takes the forward vectors of 12 and the
            // backward vectors of 13.
            host.SetForwardVectors(f, *UniformVectors(kPan, 0.0f, w, h), kMaxDisplacement);
            if (backward)
                host.SetBackwardVectors(f, *UniformVectors(-kPan, 0.0f, w, h), kMaxDisplacement);
            else
                host.Script(FakeRetimeHost::kBackwardVectors, f, FakeRetimeHost::Code(5));  // none, quietly
        }
    }
    // Copies a host image into a work image in R, G, B, A order, so results compare directly with
    // the pictures made by PanFrame and the dissolves. Without a handle it reads the fixture's own
    // output.
    KXImagePtr Output(QNImage* handle = nullptr) const
    {
        KXImagePtr got = KXNewWorkImage(w, h, 4, type);
        FakeRetimeHost::CopyRGBA(handle ? handle : output, got.get());
        return got;
    }
    // The next output time is one frame on, so playback runs at normal speed, and compensation is
    // 0: no blur takes part. Tests of speed call host.Render directly.
    int Render(float t, int method, int keepFlows = 1, int quality = 0, int trackSource = 1,
               QNIdleAndProgressClass* progress = nullptr)
    {
        return host.Render(t, t + 1.0f, output, 4, method, 0.0f, quality, trackSource, 0, keepFlows, progress);
    }
    // True when neither a kept flow nor an estimator is left in the engine, which is the state
    // expected after a refused, failed or aborted render.
    bool NoCaches() const
    {
        const QNTempiro4Internal* s = host.internal;
        return !s->opticalFlow && !s->morphFlow && !s->backwardFlow && !s->forwardFlow;
    }

    // Must stay the first member: it is then built before the host, so the host's allocations are
    // counted, and destroyed after it, so they have been freed when the count is checked.
    std::unique_ptr<LeakCheck> leaks;
    int type, w, h;
    FakeRetimeHost host;
    QNImage* output = nullptr;
};

// The columns clear of the borders, where a uniform move brings in nothing from outside.
std::vector<uint8_t> Interior(const KXImage& img, int margin = 12)
{
    // Drops 12 columns at both sides, more than the 8 pixels of the pan, and keeps all rows
    // because the motion is horizontal. A 64-pixel row of 8-bit RGBA gives 40 * 4 = 160 bytes. The
    // width must be at least twice the margin, or the row length turns negative before the cast.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.PixelAddress(margin, y);
        bytes.insert(bytes.end(), row, row + (size_t)(img.width - 2 * margin) * (size_t)img.channels * (size_t)img.bytesPerComponent);
    }
    return bytes;
}

// The result is in the image's own component units, so 0.5 means half a level at 8 bits. Alpha
// counts as a fourth channel. Both images must have the same size, wider than twice the margin,
// since otherwise nothing is counted and the division is by zero.
double MeanAbsDifference(const KXImage& a, const KXImage& b, int margin = 12)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = margin; x < a.width - margin; ++x)
            for (int c = 0; c < 4; ++c, ++n) sum += std::fabs(GetComponent(a, x, y, c) - GetComponent(b, x, y, c));
    return sum / n;
}

// The pixel type follows the image even for the one-channel coverage mattes, so a 16-bit frame
// gets 16-bit mattes.
KXImagePtr NewLike(const KXImage& img, int channels = 4)
{
    return KXNewWorkImage(img.width, img.height, channels, img.pixelType);
}

// Method 1 with warp 0 done by hand: V gathered a fraction u along fXV, X gathered wA along fVX,
// cross-dissolved by u.
KXImagePtr BlendByHand(const KXImagePtr& V, const KXImagePtr& X, KXImage* fVX, KXImage* fXV, float u)
{
    KXImagePtr P = NewLike(*V), Q = NewLike(*V), out = NewLike(*V);
    // A gather reads the source at the pixel plus a fraction of the flow, so each frame needs the
    // flow that starts at the other one. With a pan of 8 and u = 0.25, P reads V 2 pixels to the
    // left and Q reads X 6 pixels to the right. X already lies 8 to the right, so both pictures
    // land at a shift of 2.
    QNTempiroGather(P.get(), V.get(), fXV, u);
    QNTempiroGather(Q.get(), X.get(), fVX, 1.0f - u);
    KXCrossDissolve(out.get(), P.get(), Q.get(), u);
    return out;
}

}  // namespace

TEST(Tempiro4RenderMotion, SuppliedVectorsPutThePictureHalfway)
{
    PanFixture f;
    f.SupplyVectors(11, 14);
    // Frame 12 is unpanned and frame 13 lies 8 pixels to the right, so the picture at 12.5 belongs
    // at a shift of 4.
    const KXImagePtr halfway = PanFrame(kKXPixelU8, 4.0f);
    // Gathering, nearest frame and blend, with and without coverage: exact away from the borders.
    for (int method : {0, 1})
        for (int warp : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " warp " << warp);
            f.host.warpMethod = warp;
            ASSERT_EQ(f.Render(12.5f, method), 0);
            // The borders are left out because the moved frames lack the content that PanFrame
            // draws there.
            EXPECT_EQ(Interior(*f.Output()), Interior(*halfway));
            EXPECT_TRUE(f.NoCaches());  // supplied vectors are never kept
        }
    // Scattering V half-way (ties go to V) lands on the same place.
    f.host.warpMethod = 3;
    ASSERT_EQ(f.Render(12.5f, 0), 0);
    EXPECT_LT(MeanAbsDifference(*f.Output(), *halfway), 0.5);
    // Four renders in the loop and one scatter make five, with both vector images fetched once a
    // render, even by the nearest-frame method that moves a single frame.
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kForwardVectors, 12), 5);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kBackwardVectors, 13), 5);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), 0);

    // The occlusion-matte blend: each frame moved along its own flow (V along V to X), sharpened
    // where it moved, so near the plain blend but not equal to it.
    KXImagePtr fVX = UniformFlow(kPan, 0.0f), fXV = UniformFlow(-kPan, 0.0f);
    // The frames are drawn afresh and the flows given in pixels, so the expected image owes
    // nothing to the host's vectors or to the engine's decoding.
    const KXImagePtr V = f.Frame(12), X = f.Frame(13);
    for (int warp : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "method 2 warp " << warp);
        f.host.warpMethod = warp;
        ASSERT_EQ(f.Render(12.5f, 2), 0);
        KXImagePtr want = NewLike(*V);
        KXImagePtr m1 = NewLike(*V, 1), m2 = NewLike(*V, 1);
        // This table pins which dissolve a warp method stands for: 0 warps, 1 warps and fills
        // through two coverage mattes, 2 splats with mattes, 3 splats without. Here V goes with
        // the flow V to X, the reverse of the pairing in BlendByHand.
        switch (warp) {
        case 0:
            KXWarpedDissolve(want.get(), V.get(), fVX.get(), 0.5f, X.get(), fXV.get(), nullptr, nullptr);
            break;
        case 1:
            KXWarpedDissolveFill(want.get(), V.get(), fVX.get(), 0.5f, X.get(), fXV.get(), nullptr, nullptr,
                                 m1.get(), m2.get());
            break;
        case 2:
            KXSplattedDissolve(want.get(), V.get(), fVX.get(), 0.5f, X.get(), fXV.get(), nullptr, nullptr,
                               m1.get(), m2.get(), nullptr);
            break;
        default:
            KXSplattedDissolve(want.get(), V.get(), fVX.get(), 0.5f, X.get(), fXV.get(), nullptr, nullptr, nullptr,
                               nullptr, nullptr);
            break;
        }
        const KXImagePtr got = f.Output();
        EXPECT_EQ(ImageBytes(*got), ImageBytes(*want));
        const double off = MeanAbsDifference(*got, *halfway);
        EXPECT_LT(off, 12.0);
        // Only the plain warp is required to differ from the halfway picture; the other warp
        // methods are just held near it.
        if (warp == 0) {
            EXPECT_GT(off, 0.0);
        }
    }
}

TEST(Tempiro4RenderMotion, CoveredBlendDissolvesByCoverageOrOpaqueOnlyWithSkipPropagation)
{
    // Vectors that leave the picture's left columns uncovered in one frame; a semi-transparent
    // band shows which of the dissolves ran and that alpha is read last.
    PanFixture f;
    // Set directly instead of through SupplyVectors, because this render needs vectors at two
    // frames only.
    f.host.useSuppliedVectors = 1;
    for (int fr : {12, 13}) {
        KXImagePtr frame = f.Frame(fr);
        // The top 8 rows get alpha 128. With opaque frames alone, the two dissolves would have no
        // semi-transparent pixels to treat differently, and the last check relies on their
        // differing.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < kW; ++x) SetComponentValue(*frame, x, y, 3, 128.0f);
        f.host.SetSourceFrame(fr, *frame);
    }
    f.host.SetForwardVectors(12, *UniformVectors(kPan, 0.0f), kMaxDisplacement);
    f.host.SetBackwardVectors(13, *UniformVectors(-kPan, 0.0f), kMaxDisplacement);
    f.host.warpMethod = 1;
    KXImagePtr V = f.Frame(12), X = f.Frame(13);
    // The same band is put into the local copies, since Frame draws the picture anew and knows
    // nothing of the frames given to the host.
    for (KXImage* frame : {V.get(), X.get()})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < kW; ++x) SetComponentValue(*frame, x, y, 3, 128.0f);
    KXImagePtr fVX = UniformFlow(kPan, 0.0f), fXV = UniformFlow(-kPan, 0.0f);
    std::vector<uint8_t> results[2];
    for (int skip : {0, 1}) {
        SCOPED_TRACE(skip);
        float shrinks[1] = {}, sensitivities[1] = {1.0f};
        // The engine is called directly because the fixture's Render has no parameter for skip,
        // the last argument. The two tables have one entry, with sensitivity 1.
        ASSERT_EQ(f.host.internal->Render(&f.host, 12.25f, 13.25f, f.output, nullptr, 0, 30.0f, 0, 30.0f, 4, 1, 0.0f,
                                          0, 1, 1, 1.0f, 0, shrinks, sensitivities, nullptr, skip),
                  0);
        KXImagePtr P = NewLike(*V), Q = NewLike(*V), want = NewLike(*V);
        KXImagePtr mP = NewLike(*V, 1), mQ = NewLike(*V, 1);
        // At 12.25 P looks 2 pixels to the left and Q 6 to the right, so P has no source for its
        // first 2 columns and Q none for its last 6. The coverage mattes record this for the
        // dissolve.
        QNTempiroGatherCovered(P.get(), V.get(), fXV.get(), 0.25f, mP.get());
        QNTempiroGatherCovered(Q.get(), X.get(), fVX.get(), 0.75f, mQ.get());
        if (skip)
            KXOpaqueDissolveRGBA(want.get(), P.get(), Q.get(), 0.25f, mP.get(), mQ.get());
        else
            KXMatteDissolve(want.get(), P.get(), Q.get(), 0.25f, mP.get(), mQ.get());
        // The larger of the two coverages marks what at least one frame shows, so the fill works
        // on what neither covers. This must come after the dissolve, which still needs P's own
        // coverage.
        mP->Max(mQ.get());
        QNTempiroFillUncovered(want.get(), mP.get(), nullptr);
        results[skip] = ImageBytes(*f.Output());
        EXPECT_EQ(results[skip], ImageBytes(*want));
    }
    EXPECT_NE(results[0], results[1]);
}

TEST(Tempiro4RenderMotion, WarpMethodsOutsideTheTableGiveNoInBetweenImage)
{
    PanFixture f;
    f.SupplyVectors(11, 14);
    // The warp methods run from 0 to 3, so 4 is the first value past the table. The render still
    // returns 0, and the output is a cleared image rather than whatever it held before.
    f.host.warpMethod = 4;
    KXImagePtr cleared = KXNewWorkImage(kW, kH, 4, kKXPixelU8);
    KXImage::Clear(cleared.get());
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(f.Render(12.25f, method), 0);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*cleared));
    }
}

TEST(Tempiro4RenderMotion, ALevelBelowTwoByTwoIsRefused)
{
    // The fixture's tracking and source frames are 6 x 6, and the output too, so the size of the
    // level is the sole reason for refusal.
    PanFixture f(kKXPixelU8, 12, 13, true, 6, 6);
    // Quarter resolution of 6 x 6 is 1 x 1: too small for motion, but fine without it.
    EXPECT_EQ(f.Render(12.5f, 1, 1, 0), 5);
    EXPECT_TRUE(f.NoCaches());
    // The same frames and time with motion mode 0 succeed, which shows that the limit belongs to
    // motion and not to the picture size as such.
    EXPECT_EQ(f.host.Render(12.5f, 13.5f, f.output, 0, 1, 0.0f, 0, 1, 0, 1, nullptr), 0);
}

TEST(Tempiro4RenderMotion, BlendAtAQuarterIsTheGathersAndDissolveInHostOrderAtEveryDepth)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        PanFixture f(type);
        f.SupplyVectors(11, 14);
        ASSERT_EQ(f.Render(12.25f, 1), 0);
        KXImagePtr fVX = UniformFlow(kPan, 0.0f), fXV = UniformFlow(-kPan, 0.0f);
        // The whole picture is compared, borders included, so the engine must run these very
        // operations and not merely come close. The host stores B, G, R, A bottom-up, so a slip in
        // channel or row order would show here as well.
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*BlendByHand(f.Frame(12), f.Frame(13), fVX.get(), fXV.get(), 0.25f)));
    }
}

TEST(Tempiro4RenderMotion, ForwardVectorsAloneGiveTheInvertedBackwardFlow)
{
    std::vector<uint8_t> withBoth;
    {
        // Kept in a block of its own so that its memory hooks are gone before the second fixture
        // installs others.
        PanFixture both;
        both.SupplyVectors(11, 14);
        ASSERT_EQ(both.Render(12.5f, 1), 0);
        withBoth = ImageBytes(*both.Output());
    }
    PanFixture forwardOnly;
    // The host answers code 5 for the backward vectors, and the render must take that as none
    // supplied rather than as a failure. Inverting a uniform 8 gives a uniform -8, so the bytes
    // must equal those made with both.
    forwardOnly.SupplyVectors(11, 14, false);
    ASSERT_EQ(forwardOnly.Render(12.5f, 1), 0);
    EXPECT_EQ(ImageBytes(*forwardOnly.Output()), withBoth);
    EXPECT_EQ(forwardOnly.host.Fetches(FakeRetimeHost::kBackwardVectors, 13), 1);
}

TEST(Tempiro4RenderMotion, TimesBelowZeroMoveBetweenTheFramesBelow)
{
    PanFixture f(kKXPixelU8, -2, 1);
    f.SupplyVectors(-2, 1);
    // The earlier frame is found by rounding down: -0.25 lies between -1 and 0. Cutting towards
    // zero would pick 0 and 1 instead, which the fetch counts below would reveal.
    ASSERT_EQ(f.Render(-0.25f, 1), 0);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, -1), 1);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, 0), 1);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kForwardVectors, -1), 1);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kBackwardVectors, 0), 1);
    // wA = 0.25: three quarters of the way from -1 to 0.
    KXImagePtr fVX = UniformFlow(kPan, 0.0f), fXV = UniformFlow(-kPan, 0.0f);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*BlendByHand(f.Frame(-1), f.Frame(0), fVX.get(), fXV.get(), 0.75f)));
}

TEST(Tempiro4RenderMotion, InterlacedOutputTakesTheSecondFieldFromThePassHalfAFrameLater)
{
    PanFixture f;
    f.SupplyVectors(11, 14);
    // The two fields are first rendered as full pictures of their own, at the output time and half
    // an output frame later, to serve as references for the rows.
    ASSERT_EQ(f.Render(12.25f, 1), 0);
    const KXImagePtr first = f.Output();
    ASSERT_EQ(f.Render(12.75f, 1), 0);
    const KXImagePtr later = f.Output();
    QNImage* second = f.host.NewOutput(kW, kH, kKXPixelU8);
    float shrinks[1] = {}, sensitivities[1] = {1.0f};
    // The 1 between the two frame rates asks for interlaced output, and the second image receives
    // the later pass. The combined picture ends up in the first output.
    ASSERT_EQ(f.host.internal->Render(&f.host, 12.25f, 13.25f, f.output, second, 0, 30.0f, 1, 30.0f, 4, 1, 0.0f, 0, 1,
                                      1, 1.0f, 0, shrinks, sensitivities, nullptr, 0),
              0);
    const KXImagePtr got = f.Output();
    for (int y = 0; y < kH; ++y) {
        // With 40 rows, y = 0 gives 38, an even number, so it comes from the later pass, and y = 1
        // gives 37 and comes from the first. The last row gives -1, whose remainder is -1 and not
        // 0, so it also comes from the first.
        const bool fromSecond = (kH - 2 - y) % 2 == 0;
        const KXImage* want = fromSecond ? later.get() : first.get();
        EXPECT_EQ(std::memcmp(got->PixelAddress(0, y), want->PixelAddress(0, y), (size_t)kW * 4), 0) << y;
    }
}

TEST(Tempiro4RenderMotion, PlaybackSpeedBlursAlongTheMotion)
{
    PanFixture f;
    f.SupplyVectors(11, 14);
    ASSERT_EQ(f.Render(12.5f, 1), 0);
    const KXImagePtr still = f.Output();
    // At the source's own speed the amount is 0: nothing changes.
    ASSERT_EQ(f.host.Render(12.5f, 13.5f, f.output, 4, 1, 0.6f, 0, 1, 0, 1, nullptr), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*still));
    // Twice as fast: blurred by (2 - 1) * 0.6 along the forward flow.
    for (int quality : {0, 1}) {
        SCOPED_TRACE(quality);
        // The next output time is two frames on, so the speed is 2 and the amount 0.6.
        ASSERT_EQ(f.host.Render(12.5f, 14.5f, f.output, 4, 1, 0.6f, quality, 1, 0, 1, nullptr), 0);
        KXImagePtr want = NewLike(*still);
        KXImagePtr flow = UniformFlow(kPan, 0.0f);
        // The engine's own blur is applied to the unblurred render, so this checks the amount, the
        // choice of flow and the order (blur after the blend), not the blur itself.
        f.host.internal->ApplyMotionBlur(0.6f, want.get(), still.get(), flow.get(), (uint8_t)quality, nullptr);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*want));
        EXPECT_NE(ImageBytes(*f.Output()), ImageBytes(*still));
    }
    // The host's amount replaces the factor.
    f.host.motionBlurAmount = 0.0f;
    ASSERT_EQ(f.host.Render(12.5f, 14.5f, f.output, 4, 1, 0.6f, 0, 1, 0, 1, nullptr), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*still));
}

// ---- estimated motion ------------------------------------------------------------------------------

namespace
{

// A textured square moving 4 pixels per frame over a flat grey background.
struct SquareScene {
    SquareScene()
    {
        scene.width = 96;
        scene.height = 64;
        // At 4 pixels a frame the left edge is at -30 + 48 = 18 at frame 12 and at 22 at frame 13,
        // so the square lies fully inside the 96 columns at the frames used.
        scene.left = -30.0f;
        scene.top = 20.0f;
        scene.dx = 4.0f;
    }
    KXImagePtr Frame(float t) const
    {
        KXImagePtr frame = KXNewWorkImage(scene.width, scene.height, 4, kKXPixelU8);
        FillImage(*frame, [&](int x, int y, int c) {
            // Alpha comes from the scene everywhere. The grey of 0.5 becomes floor(127.5 + 0.5) =
            // 128, the value CentroidX subtracts, so the two must change together.
            const float v = scene.Inside(x, y, t) || c == 3 ? scene.Value(x, y, c, t) : 0.5f;
            return std::floor(v * 255.0f + 0.5f);
        });
        return frame;
    }
    // The x of the centroid of what differs from the background (stored as 128), weighted by how
    // much.
    static double CentroidX(const KXImage& img)
    {
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                double d = 0.0;
                // Alpha is left out, as it is not 128 in the background and would pull the
                // centroid to the middle of the picture. An image of nothing but background has
                // weight 0 and no centroid.
                for (int c = 0; c < 3; ++c) d += std::fabs(GetComponent(img, x, y, c) - 128.0);
                sum += d * x;
                weight += d;
            }
        return sum / weight;
    }
    FakeMovingSquare scene;
};

struct SquareFixture : PanFixture {
    // The range 0 to -1 makes the base supply no pan frames. The inherited Frame still draws the
    // pan, so tests must take expected pictures from square.Frame.
    SquareFixture() : PanFixture(kKXPixelU8, 0, -1, true, 96, 64)
    {
        for (int f = 11; f <= 14; ++f) {
            host.SetSourceFrame(f, *square.Frame((float)f));
            host.SetTrackFrame(f, *square.Frame((float)f));
        }
    }
    SquareScene square;
};

// The x component of a flow at a point of the frame, read at the flow's own scale.
float FlowXAt(const KXImage* flow, int frameWidth, int x, int y)
{
    // A flow at quarter resolution is 24 wide for a frame of 96, which gives a scale of 4, and the
    // point (30, 32) is read at (7, 8).
    const int scale = frameWidth / flow->width;
    // The value is not scaled back: a move of 4 frame pixels reads as about 1 in a flow at quarter
    // resolution, and the thresholds in the tests count on this.
    return GetComponent(*flow, x / scale, y / scale, 0);
}

}  // namespace

TEST(Tempiro4RenderMotion, NearestFrameComputesTheOneFlowTheWarpNeeds)
{
    // wA = 0.3: X is nearer. Gathering X needs V to X; scattering X needs X's own flow to V.
    for (int warp : {0, 2}) {
        SCOPED_TRACE(warp);
        SquareFixture f;
        f.host.warpMethod = warp;
        ASSERT_EQ(f.Render(12.7f, 0, 1, 1), 0);
        const QNTempiro4Internal* s = f.host.internal;
        ASSERT_TRUE(s->opticalFlow != nullptr);
        EXPECT_FALSE(s->morphFlow);
        EXPECT_FALSE(s->backwardFlow);
        const KXImage* flow = s->OpticalFlowImage();
        // The square's middle at 12 is x = 30, at 13 x = 34.
        const float at = warp == 0 ? FlowXAt(flow, 96, 30, 32) : FlowXAt(flow, 96, 34, 32);
        if (warp == 0)
            EXPECT_GT(at, 1.0f);
        else
            EXPECT_LT(at, -1.0f);
    }
}

TEST(Tempiro4RenderMotion, EstimatedMotionPutsTheSquareInPlace)
{
    const double want = SquareScene::CentroidX(*SquareScene().Frame(12.5f));
    // Optical flow, blending and the nearest frame.
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        SquareFixture f;
        ASSERT_EQ(f.Render(12.5f, method, 1, 1), 0);
        // Estimated flow is approximate, so the centroid may be a pixel off. A frame left unmoved
        // would be 2 pixels off at this time and fail.
        EXPECT_NEAR(SquareScene::CentroidX(*f.Output()), want, 1.0);
        EXPECT_TRUE(f.host.internal->opticalFlow != nullptr);
    }
    // Morph flow from tracking points on the square: the nearest frame at 12.7 (X nearer) takes
    // the one flow V to X, which these points describe.
    SquareFixture f;
    f.host.backgroundUseFlow = false;
    std::vector<std::array<float, 4>> pairs;
    // Nine points, all inside the square at frame 12, which starts at x = 18. A pair holds the
    // position at V and then at X, 4 pixels to the right.
    for (float y : {22.0f, 32.0f, 42.0f})
        for (float x : {20.0f, 30.0f, 40.0f}) pairs.push_back({x, y, x + 4.0f, y});
    f.host.AddTrackingSet(0, pairs);
    ASSERT_EQ(f.Render(12.7f, 0, 1, 1), 0);
    EXPECT_NEAR(SquareScene::CentroidX(*f.Output()), SquareScene::CentroidX(*SquareScene().Frame(12.7f)), 1.0);
    // Entries 2 and 3 of a query are the two frame times asked for, so the engine must ask about
    // the source frames and not the output time 12.7.
    EXPECT_EQ(f.host.trackingSetQueries.back()[2], 12.0f);
    EXPECT_EQ(f.host.trackingSetQueries.back()[3], 13.0f);
    EXPECT_TRUE(f.host.internal->morphFlow != nullptr);
    EXPECT_FALSE(f.host.internal->opticalFlow);
}

TEST(Tempiro4RenderMotion, EmptyTrackingWithoutFlowIsAPlainCrossFade)
{
    SquareFixture f;
    // No tracking set is added either, so the morph flow has no points to work from and both
    // frames stay where they are.
    f.host.backgroundUseFlow = false;
    ASSERT_EQ(f.Render(12.25f, 1), 0);
    const KXImagePtr V = f.square.Frame(12.0f), X = f.square.Frame(13.0f);
    KXImagePtr want = NewLike(*V);
    KXCrossDissolve(want.get(), V.get(), X.get(), 0.25f);
    // The estimator exists although it found no motion, and the result is byte for byte the
    // dissolve of the unmoved frames, with V weighted 0.75.
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*want));
    EXPECT_TRUE(f.host.internal->morphFlow != nullptr);
}

TEST(Tempiro4RenderMotion, KeptFlowsAreUsedAsTheyAreUntilASettingChanges)
{
    SquareFixture f;
    ASSERT_EQ(f.Render(12.5f, 1), 0);
    QNTempiro4Internal* s = f.host.internal;
    ASSERT_TRUE(s->backwardFlow && s->OpticalFlowImage());
    // Overwritten with no motion: the next render at the same time shows the plain blend.
    KXImage::Clear(s->backwardFlow);
    KXImage::Clear(s->OpticalFlowImage());
    ASSERT_EQ(f.Render(12.5f, 1), 0);
    const KXImagePtr V = f.square.Frame(12.0f), X = f.square.Frame(13.0f);
    KXImagePtr blend = NewLike(*V);
    KXCrossDissolve(blend.get(), V.get(), X.get(), 0.5f);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*blend));
    // Another sensitivity computes the flows again.
    f.host.backgroundSensitivity = 0.5f;
    ASSERT_EQ(f.Render(12.5f, 1), 0);
    EXPECT_NE(ImageBytes(*f.Output()), ImageBytes(*blend));
    EXPECT_GT(FlowXAt(s->OpticalFlowImage(), 96, 30, 32), 0.5f);  // a quarter of 4 pixels
}

// ---- the settings that decide whether kept flows hold ----------------------------------------------

namespace
{

// A value other than `v`.
template <class T>
void Bump(T& v)
{
    // Adding 1 changes small numbers and turns false into true, but a bool that is already true
    // would stay true.
    v = (T)(v + 1);
}

// Calls f(std::integral_constant<std::size_t, I>) for I = 0 .. N - 1.
template <class F, std::size_t... I>
void ForEachIndex(F&& f, std::index_sequence<I...>)
{
    (f(std::integral_constant<std::size_t, I>{}), ...);
}
// Makes the list 0 to N - 1 for the overload above, which calls f once per entry: N = 3 gives
// calls with 0, 1 and 2. The index travels as a type, so the callee can use it as a template
// argument, which a loop variable cannot be.
template <std::size_t N, class F>
void ForEachIndex(F&& f)
{
    ForEachIndex(f, std::make_index_sequence<N>{});
}

}  // namespace

// Each setting kept flows were made with (each member of Fields(), and each entry of a per-layer
// table), changed alone: every one makes the settings differ, and assignment carries it. A NaN
// in any float setting never equals, and so never keeps a flow.
TEST(Tempiro4FlowSettings, EverySettingTakesPartInTheComparison)
{
    // The base must contain no NaN, or it would differ from its own copies and the comparisons
    // below would prove nothing.
    QNTempiroFlowSettings base;
    base.layerCount = 3;
    base.inputRate = base.outputRate = 30.0f;
    for (float& v : base.sensitivity) v = 1.0f;
    auto expectChangeCounts = [&](const std::string& what, auto change) {
        SCOPED_TRACE(what);
        QNTempiroFlowSettings changed = base;
        change(changed);
        EXPECT_TRUE(changed != base);
        EXPECT_FALSE(changed == base);
        // The target starts as the base, so a member that assignment forgets keeps its old value
        // and the final comparison fails.
        QNTempiroFlowSettings kept = base;
        kept = changed;
        EXPECT_TRUE(kept == changed);
    };
    auto expectNaNNeverEquals = [&](const std::string& what, auto set) {
        SCOPED_TRACE(what);
        QNTempiroFlowSettings nan = base;
        set(nan, NAN);
        // Comparing the object with itself catches a comparison by bytes or by address, which
        // would call it equal and so keep a flow made with a NaN setting.
        EXPECT_TRUE(nan != nan);
    };
    using Fields = decltype(base.Fields());
    // The number of tests follows the tuple, so a member added to Fields() is covered without a
    // change here. The tuple holds references, so writing through std::get changes the settings
    // object itself.
    ForEachIndex<std::tuple_size<Fields>::value>([&](auto index) {
        constexpr std::size_t I = decltype(index)::value;
        using T = std::remove_reference_t<std::tuple_element_t<I, Fields>>;
        const std::string what = "member " + std::to_string(I);
        // A table is changed one entry at a time, because a comparison that looked at its first
        // entry alone would pass if all were changed together. NaN is stored without a type check
        // here, so the tables are taken to hold floats.
        if constexpr (std::is_array<T>::value) {
            for (std::size_t k = 0; k < std::extent<T>::value; ++k) {
                const std::string entry = what + ", entry " + std::to_string(k);
                expectChangeCounts(entry, [&](QNTempiroFlowSettings& s) { Bump(std::get<I>(s.Fields())[k]); });
                expectNaNNeverEquals(entry,
                                     [&](QNTempiroFlowSettings& s, float v) { std::get<I>(s.Fields())[k] = v; });
            }
        } else {
            expectChangeCounts(what, [&](QNTempiroFlowSettings& s) { Bump(std::get<I>(s.Fields())); });
            if constexpr (std::is_floating_point<T>::value)
                expectNaNNeverEquals(what, [&](QNTempiroFlowSettings& s, float v) { std::get<I>(s.Fields()) = v; });
        }
    });
}

namespace
{

// Two renders of the square at 12.5 with the blend: between them the kept flows are overwritten
// with no motion, and one option or host answer changes. Returns whether the second render
// computed the flows again (its flow shows the square's motion).
struct SecondRender {
    // The defaults describe the first render, and a change alters one of them for the second.
    int method = 1, warpMethod = 0, flowLoadFlag = 0, trackSource = 1, quality = 0;
    float inputRate = 30.0f, outputRate = 30.0f, compensation = 0.0f, nextTime = 13.5f;
    // When empty the host gives no answer and the sensitivity of 1 passed to the render holds, so
    // an answer of 1 counts as no change.
    std::optional<float> backgroundSensitivity;
};

bool FlowsComputedAgain(void (*change)(SecondRender&))
{
    SquareFixture f;
    SecondRender r;
    // Captures the settings by reference and hands them to the host at each call, so the second
    // call sees what change altered.
    const auto render = [&]() {
        f.host.warpMethod = r.warpMethod;
        f.host.flowLoadFlag = r.flowLoadFlag;
        f.host.backgroundSensitivity = r.backgroundSensitivity;
        float shrinks[1] = {}, sensitivities[1] = {1.0f};
        return f.host.internal->Render(&f.host, 12.5f, r.nextTime, f.output, nullptr, 0, r.inputRate, 0, r.outputRate,
                                       4, r.method, r.compensation, r.quality, r.trackSource, 1, 1.0f, 0,
                                       shrinks, sensitivities, nullptr, 0);
    };
    EXPECT_EQ(render(), 0);
    QNTempiro4Internal* s = f.host.internal;
    EXPECT_TRUE(s->OpticalFlowImage() != nullptr);
    // Which flows exist depends on the method and warp method, so null ones are skipped.
    for (KXImage* flow : {s->backwardFlow, s->forwardFlow, s->OpticalFlowImage()})
        if (flow) KXImage::Clear(flow);
    change(r);
    EXPECT_EQ(render(), 0);
    // A kept flow still reads 0, while a new one reads about 1 at quarter resolution. The point
    // lies inside the square at both 12 and 13, and the sign is dropped, so the test works for a
    // flow in either direction.
    return s->OpticalFlowImage() && std::fabs(FlowXAt(s->OpticalFlowImage(), 96, 30, 32)) > 0.5f;
}

}  // namespace

TEST(Tempiro4RenderMotion, ASettingThatChangesComputesTheKeptFlowsAgain)
{
    // The lambdas capture nothing, so they convert to plain function pointers. A fresh fixture
    // serves each entry, so changes do not add up.
    const std::pair<const char*, void (*)(SecondRender&)> changes[] = {
        {"method", [](SecondRender& r) { r.method = 2; }},
        {"warp method", [](SecondRender& r) { r.warpMethod = 1; }},
        {"input rate", [](SecondRender& r) { r.inputRate = 25.0f; }},
        {"output rate", [](SecondRender& r) { r.outputRate = 25.0f; }},
        {"flow load flag", [](SecondRender& r) { r.flowLoadFlag = 1; }},
        {"background sensitivity", [](SecondRender& r) { r.backgroundSensitivity = 0.5f; }},
        {"level, through the quality flag", [](SecondRender& r) { r.quality = 1; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.first);
        EXPECT_TRUE(FlowsComputedAgain(c.second));
    }
}

TEST(Tempiro4RenderMotion, WhatIsNotASettingKeepsTheFlows)
{
    // These affect steps after the flows, or name the same value again. Changing the tracking
    // source keeps the flows too, even though new ones would be estimated from other images.
    const std::pair<const char*, void (*)(SecondRender&)> changes[] = {
        {"nothing", [](SecondRender&) {}},
        {"blur compensation", [](SecondRender& r) { r.compensation = 0.5f; }},
        {"next output time", [](SecondRender& r) { r.nextTime = 14.0f; }},
        {"tracking source", [](SecondRender& r) { r.trackSource = 0; }},
        {"background sensitivity answered as it was", [](SecondRender& r) { r.backgroundSensitivity = 1.0f; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(FlowsComputedAgain(c.second));
    }
}

TEST(Tempiro4RenderMotion, NearIntegerTimesStillMove)
{
    SquareFixture f;
    // A time 0.01 past a frame is not rounded to it. The tracking source is 0 here, so the
    // analysis frames are fetched as well as the source frames.
    ASSERT_EQ(f.Render(12.01f, 1, 1, 0, 0), 0);
    EXPECT_TRUE(f.host.internal->opticalFlow != nullptr);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 12), 1);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, 12), 1);
}

// ---- failures and resources --------------------------------------------------------------------------

TEST(Tempiro4RenderMotion, EveryFailedFetchReturnsItsCodeAndGivesEverythingBack)
{
    for (bool supplied : {false, true}) {
        std::vector<FakeRetimeHost::Request> requests;
        {
            // A successful render records what is asked of the host, and the block ends its memory
            // hooks before the next fixture begins.
            PanFixture clean;
            if (supplied) clean.SupplyVectors(11, 14);
            ASSERT_EQ(clean.Render(12.5f, 1, 1, 0, 0), 0);
            requests = clean.host.requests;
        }
        // Two source frames in both cases, plus two tracking frames when estimating or one forward
        // and one backward vector image when supplied.
        EXPECT_EQ(requests.size(), 4u);
        for (const FakeRetimeHost::Request& r : requests) {
            SCOPED_TRACE(testing::Message() << "slot " << r.slot << " frame " << r.frame);
            PanFixture f;
            if (supplied) f.SupplyVectors(11, 14);
            // Code 7 rather than 5, because 5 from the backward vectors means none supplied and
            // would not fail the render.
            f.host.Script(r.slot, r.frame, FakeRetimeHost::Code(7));
            EXPECT_EQ(f.Render(12.5f, 1, 1, 0, 0), 7);
            EXPECT_TRUE(f.NoCaches());
        }
    }
}

TEST(Tempiro4RenderMotion, AnAbortStopsTheRenderWithSix)
{
    int reports = 0;
    {
        SquareFixture f;
        CountingProgress counting;
        ASSERT_EQ(f.Render(12.5f, 1, 1, 0, 0, &counting), 0);
        reports = counting.calls;
    }
    // More than 4 reports keep the first, middle and last abort points apart: 5 reports would give
    // 0, 2 and 4.
    ASSERT_GT(reports, 4);
    for (int at : {0, reports / 2, reports - 1}) {
        SCOPED_TRACE(at);
        SquareFixture f;
        CountingProgress aborting(at);
        // Even an abort at the last report, with the flows already estimated, must give 6 and keep
        // nothing.
        EXPECT_EQ(f.Render(12.5f, 1, 1, 0, 0, &aborting), 6);
        EXPECT_TRUE(f.NoCaches());
    }
}

TEST(Tempiro4RenderMotion, InterlacedPassesShareTheProgressBar)
{
    struct Recording : QNIdleAndProgressClass {
        void ProgressIdle(float f) override { reports.push_back(f); }
        std::vector<float> reports;
    } progress;
    SquareFixture f;
    QNImage* second = f.host.NewOutput(96, 64, kKXPixelU8);
    float shrinks[1] = {}, sensitivities[1] = {1.0f};
    ASSERT_EQ(f.host.internal->Render(&f.host, 12.25f, 13.25f, f.output, second, 0, 30.0f, 1, 30.0f, 4, 1, 0.0f, 0, 1,
                                      0, 1.0f, 0, shrinks, sensitivities, &progress, 0),
              0);
    // The first pass reports in the first half, the second in the second half.
    ASSERT_GT(progress.reports.size(), 4u);
    // Finds the first report above 0.5; one of exactly 0.5 still counts to the first pass. The
    // loop below then fails if a later report falls back under the half.
    size_t firstOfSecond = 0;
    while (firstOfSecond < progress.reports.size() && progress.reports[firstOfSecond] <= 0.5f) ++firstOfSecond;
    EXPECT_GT(firstOfSecond, 1u);
    EXPECT_LT(firstOfSecond, progress.reports.size());
    for (size_t i = 0; i < progress.reports.size(); ++i) {
        EXPECT_GE(progress.reports[i], i < firstOfSecond ? 0.0f : 0.5f) << i;
        EXPECT_LE(progress.reports[i], i < firstOfSecond ? 0.5f : 1.0f) << i;
    }
}

TEST(Tempiro4RenderMotion, EveryFailedAllocationGivesOneAndLeavesNothing)
{
    struct Case {
        int method, warp;
        bool supplied;
    };
    for (const Case c : {Case{1, 1, true}, Case{2, 2, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " warp " << c.warp);
        // The leak check is off because the allocation sweep installs hooks of its own. The small
        // frame keeps the number of allocations, and so of renders, low.
        PanFixture f(kKXPixelU16, 12, 13, false, 24, 16);
        if (c.supplied) f.SupplyVectors(12, 13);
        f.host.warpMethod = c.warp;
        KXImagePtr want;
        {
            // A good render is taken before the sweep. Flows are not kept, here or in the sweep,
            // so all runs do the same work and make the same allocations.
            ASSERT_EQ(f.Render(12.5f, c.method, 0), 0);
            want = f.Output();
        }
        const int runs = ForEachAllocationFailure(
            [&] {
                const int code = f.Render(12.5f, c.method, 0);
                // Checked after each run, so an image not given back is tied to the allocation
                // that failed rather than found at the end.
                EXPECT_EQ(f.host.Outstanding(), 0);
                return code;
            },
            2000);
        EXPECT_GT(runs, 4);
        // After all the failures the output must match the first render, so no failed run left the
        // engine in a state that alters later pictures.
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*want));
    }
}

TEST(Tempiro4RenderMotion, DestroyingTheEngineFreesItsKeptFlows)
{
    // Declared outside the block so that it outlives the host and counts what destroying the
    // engine frees.
    CountingMemHooks hooks;
    {
        FakeRetimeHost host;
        ASSERT_EQ(host.CreateInternal(), 0);
        SquareScene square;
        for (int f : {12, 13}) {
            host.SetSourceFrame(f, *square.Frame((float)f));
            host.SetTrackFrame(f, *square.Frame((float)f));
        }
        QNImage* out = host.NewOutput(96, 64, kKXPixelU8);
        ASSERT_EQ(host.Render(12.5f, 13.5f, out, 4, 1, 0.0f, 0, 1, 0, 1, nullptr), 0);
        EXPECT_TRUE(host.internal->opticalFlow && host.internal->backwardFlow);
        // Something must still be held here, or the count of 0 after the block would say nothing
        // about the engine's destructor.
        EXPECT_GT(hooks.Outstanding(), 0);
        host.ExpectAllReleased();
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(Tempiro4RenderMotion, SameBytesWithOneAndEightCPUs)
{
    struct Case {
        int method, warp;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " warp " << c.warp);
        ExpectSameWith1And8CPUs([&] {
            // Built anew inside the callback, so the second run cannot reuse flows kept by the
            // first and really estimates them with the other number of CPUs.
            PanFixture f(kKXPixelU8, 0, -1, true, 96, 128);
            FakeMovingSquare scene;
            scene.width = 96;
            scene.height = 128;
            scene.left = -20.0f;
            scene.top = 50.0f;
            for (int fr : {12, 13}) {
                KXImagePtr frame = KXNewWorkImage(96, 128, 4, kKXPixelU8);
                scene.Render(*frame, (float)fr);
                f.host.SetSourceFrame(fr, *frame);
                f.host.SetTrackFrame(fr, *frame);
            }
            f.host.warpMethod = c.warp;
            // The callback returns bytes, so a fatal assertion, which returns nothing, would not
            // compile here.
            EXPECT_EQ(f.Render(12.4f, c.method, 1, 1), 0);
            return ImageBytes(*f.Output());
        });
    }
}

}  // namespace render_motion_test
