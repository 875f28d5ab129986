// The retiming engine's frame inputs, driven through the test host: frames and mattes in
// working form, supplied vectors, tracking points and the motion blur of a finished frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/fields/kxfields.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace inputs_test
{

namespace
{

// Drives the engine state against a scripted host and compares what it fetches, mostly byte for
// byte, with images built by calling the image library directly. A typical test loads frames,
// mattes or vectors into the host of a HostFixture, calls one engine method, then checks the
// returned code or raised KXErr and the host's fetch and release counts. The fixture's destructor
// adds checks for loans, changed buffers and leaks, so a frame obtained in a test has to be
// released before the fixture dies. The blur tests at the end need no host.
const int kW = 12, kH = 8;

// Counting hooks that find, once the host and its engine are gone, nothing left allocated.
struct LeakCheck {
    // The destructor body runs before the member is destroyed, so the hooks can still be asked for
    // their count here.
    ~LeakCheck() { EXPECT_EQ(hooks.Outstanding(), 0); }
    CountingMemHooks hooks;
};

// A host with a state of the frame size kW x kH; everything lent comes back, nothing lent is
// written, and nothing the engine allocates is left behind.
struct HostFixture {
    HostFixture()
    {
        EXPECT_EQ(host.CreateInternal(), 0);
        state = host.internal;
        // Set directly, because these tests call the fetch methods without planning or rendering
        // first.
        state->width = kW;
        state->height = kH;
    }
    // Runs while the host member is still alive; the leak check follows later, when leaks itself
    // is destroyed.
    ~HostFixture()
    {
        host.ExpectAllReleased();
        host.ExpectUntouched();
    }
    // Must stay declared before host: members are destroyed in reverse order, so the leak count is
    // taken after the host has gone, and the hooks are already in place when the constructor calls
    // CreateInternal.
    LeakCheck leaks;
    FakeRetimeHost host;
    // Borrowed from host.internal; the fixture does not delete it.
    QNTempiro4Internal* state = nullptr;
};

KXImage* ImageOf(QNImage* h) { return QNImage::ImageOf(h); }

}  // namespace

// Field numbers must reach the right host frame and keep the right lines, for a frame and a matte
// alike. The expected images come from running the field interpolation directly on copies of the
// content.
TEST(FrameInputs, InterlacedFrameNumbersKeepTheirField)
{
    struct Case {
        // The host frame is the field number halved toward zero: 7 and 6 give 3, and -3 gives -1
        // rather than -2. In mode 1 field 6 uses selector 2 and field 7 uses 3; mode 2 swaps them.
        // Field -3 is expected to use the selector of an even field in both modes.
        int mode, frame, hostFrame, selector;
    } cases[] = {
        {2, 7, 3, 2}, {2, 6, 3, 3}, {1, 7, 3, 3}, {1, 6, 3, 2}, {1, -3, -1, 2}, {2, -3, -1, 3},
    };
    for (const Case& c : cases) {
        // Declared before the fixture, so failures reported by the fixture's destructor still
        // carry this label.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", frame " << c.frame);
        HostFixture f;
        f.host.layout = FakeRetimeHost::BGRA(0, 6);  // bottom-up, blue first, padded rows
        KXImage content(kW, kH, 4, kKXPixelU16, 0), matte(kW, kH, 1, kKXPixelU8, 0);
        FillNoise(content, 11);
        FillNoise(matte, 12);
        f.host.SetSourceFrame(c.hostFrame, content);
        f.host.SetMatte(c.hostFrame, 1, matte);

        QNImage *frame = nullptr, *m = nullptr;
        ASSERT_EQ(f.state->FetchFrame(&f.host, &frame, c.frame, c.mode, 0), 0);
        ASSERT_EQ(f.state->FetchMatte(&f.host, &m, c.frame, c.mode, 1), 0);
        // One fetch under the halved number shows that the host is asked for a frame and not for a
        // field.
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, c.hostFrame), 1);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kMatte, c.hostFrame, 1), 1);

        KXImage expected(kW, kH, 4, kKXPixelU16, 0), expectedMatte(kW, kH, 1, kKXPixelU8, 0);
        KXImage::CopyRegion(&expected, 0, 0, &content, 0, 0, kW, kH);
        KXImage::CopyRegion(&expectedMatte, 0, 0, &matte, 0, 0, kW, kH);
        // The interpolation works in place, which is why it gets a copy and content stays as it
        // was filled.
        KXInterpolateFieldLines(&expected, c.selector);
        KXInterpolateFieldLines(&expectedMatte, c.selector);
        KXImage got(kW, kH, 4, kKXPixelU16, 0), gotMatte(kW, kH, 1, kKXPixelU8, 0);
        FakeRetimeHost::CopyRGBA(frame, &got);
        FakeRetimeHost::CopyRGBA(m, &gotMatte);
        EXPECT_EQ(ImageBytes(got), ImageBytes(expected));
        EXPECT_EQ(ImageBytes(gotMatte), ImageBytes(expectedMatte));
        // Red at 0 and alpha at 3 pin the working channel order, although the host's layout is
        // blue first.
        EXPECT_EQ(frame->RedPosition(), 0);
        EXPECT_EQ(frame->AlphaPosition(), 3);
        f.state->ReleaseFrame(&f.host, frame);
        f.state->ReleaseMatte(&f.host, m);
    }
}

// Fields 6 and 7 both come from host frame 3: two working frames, each with its own field, and
// the host's buffer as it was.
TEST(FrameInputs, OneHostFrameGivesBothFields)
{
    HostFixture f;
    KXImage content(kW, kH, 4, kKXPixelU8, 0);
    FillNoise(content, 21);
    f.host.SetSourceFrame(3, content);
    QNImage *even = nullptr, *odd = nullptr;
    ASSERT_EQ(f.state->FetchFrame(&f.host, &even, 6, 2, 0), 0);
    ASSERT_EQ(f.state->FetchFrame(&f.host, &odd, 7, 2, 0), 0);
    // In mode 2 the even field 6 pairs with selector 3 and the odd field 7 with selector 2, as in
    // the table of the test above.
    for (auto c : {std::make_pair(even, 3), std::make_pair(odd, 2)}) {
        KXImage expected(kW, kH, 4, kKXPixelU8, 0);
        KXImage::CopyRegion(&expected, 0, 0, &content, 0, 0, kW, kH);
        KXInterpolateFieldLines(&expected, c.second);
        EXPECT_EQ(ImageBytes(*ImageOf(c.first)), ImageBytes(expected));
    }
    // Checked while both frames are still out, so a field written into the host's buffer shows
    // before any release.
    f.host.ExpectUntouched();
    f.state->ReleaseFrame(&f.host, odd);
    f.state->ReleaseFrame(&f.host, even);
    // Two fetches of the same host frame are two loans, and each needs its own release.
    EXPECT_EQ(f.host.Releases(FakeRetimeHost::kSourceFrame), 2);
    // Null again after the second release: the state keeps hold of neither working copy.
    EXPECT_EQ(f.state->workingImages, nullptr);
}

TEST(FrameInputs, HostChannelOrderOnACopy)
{
    // A B, G, R, A frame is worked on as R, G, B, A; the host gets its buffer back unchanged.
    {
        HostFixture f;
        f.host.layout = FakeRetimeHost::BGRA(1, 4);
        KXImage content(kW, kH, 4, kKXPixelFloat, 0);
        // Within a channel no two pixels share a value, since 13 exceeds the width: (11, 0) gives
        // 0.11 and (0, 1) gives 0.13. The channels of one pixel differ by 1, so a swapped channel
        // or a shifted row changes the bytes.
        FillImage(content, [](int x, int y, int c) { return 0.01f * (float)(x + 13 * y) + (float)c; });
        f.host.SetTrackFrame(5, content);
        QNImage* frame = nullptr;
        // The last argument picks the source: 1 asks for the tracking frame, 0 for the source
        // frame.
        ASSERT_EQ(f.state->FetchFrame(&f.host, &frame, 5, 0, 1), 0);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 5), 1);
        EXPECT_EQ(ImageBytes(*ImageOf(frame)), ImageBytes(content));
        f.state->ReleaseFrame(&f.host, frame);
        EXPECT_EQ(f.host.Releases(FakeRetimeHost::kTrackFrame), 1);
    }
    // Already R, G, B, A and progressive: the host's own handle, nothing copied.
    {
        HostFixture f;
        KXImage content(kW, kH, 4, kKXPixelU8, 0);
        FillNoise(content, 5);
        f.host.SetSourceFrame(5, content);
        // Read after the setup, so the test's own images do not count; any copy made by the fetch
        // would raise the number.
        const long before = f.leaks.hooks.Allocations();
        QNImage* frame = nullptr;
        ASSERT_EQ(f.state->FetchFrame(&f.host, &frame, 5, 0, 0), 0);
        EXPECT_EQ(f.leaks.hooks.Allocations(), before);
        EXPECT_EQ(ImageBytes(*ImageOf(frame)), ImageBytes(content));
        f.state->ReleaseFrame(&f.host, frame);
    }
}

// A code from the host is passed on unchanged, while a null, empty or wrongly sized image becomes
// 5. Each case runs progressive and interlaced, because the refusal must not depend on the field
// handling.
TEST(FrameInputs, ScriptedFailures)
{
    struct Case {
        FakeRetimeHost::Slot slot;
        FakeRetimeHost::Answer answer;
        int result;
    } cases[] = {
        {FakeRetimeHost::kSourceFrame, FakeRetimeHost::Code(7), 7},
        {FakeRetimeHost::kSourceFrame, FakeRetimeHost::Code(5), 5},
        {FakeRetimeHost::kSourceFrame, FakeRetimeHost::Null(), 5},
        {FakeRetimeHost::kSourceFrame, FakeRetimeHost::Empty(), 5},
        {FakeRetimeHost::kSourceFrame, FakeRetimeHost::WrongSize(), 5},
        {FakeRetimeHost::kTrackFrame, FakeRetimeHost::Code(2), 2},
        {FakeRetimeHost::kTrackFrame, FakeRetimeHost::WrongSize(), 5},
        {FakeRetimeHost::kMatte, FakeRetimeHost::Code(3), 3},
        {FakeRetimeHost::kMatte, FakeRetimeHost::Null(), 5},
        {FakeRetimeHost::kMatte, FakeRetimeHost::Empty(), 5},
        {FakeRetimeHost::kMatte, FakeRetimeHost::WrongSize(), 5},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", expected " << c.result << ", mode " << mode);
            HostFixture f;
            f.host.layout = FakeRetimeHost::BGRA();
            KXImage frame(kW, kH, 4, kKXPixelU8, 0), matte(kW, kH, 1, kKXPixelU8, 0);
            FillNoise(frame, 1);
            FillNoise(matte, 2);
            f.host.SetSourceFrame(2, frame);
            f.host.SetTrackFrame(2, frame);
            f.host.SetMatte(2, 0, matte);
            f.host.Script(c.slot, 2, c.answer, 0);
            // The output pointer starts out non-null, so finding null afterwards proves that the
            // failing call cleared it.
            QNImage sentinel;
            QNImage* out = &sentinel;
            const int field = mode ? 4 : 2;  // host frame 2 either way
            const int result =
                c.slot == FakeRetimeHost::kMatte
                    ? f.state->FetchMatte(&f.host, &out, field, mode, 0)
                    : f.state->FetchFrame(&f.host, &out, field, mode, c.slot == FakeRetimeHost::kTrackFrame ? 1 : 0);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(out, nullptr);
            // The caller gets null and has nothing to release, so the fetch method itself must
            // return an image it refuses.
            EXPECT_EQ(f.host.Outstanding(), 0);
        }
    }
}

namespace
{

// Answers its matte requests with colour frames.
class ColourMatteHost : public FakeRetimeHost
{
public:
    // Ignores the layer and lends a source frame, so the engine receives four channels where it
    // expects a matte.
    int GetMatte(QNImage** out, int frame, int) override { return GetSourceFrame(out, frame); }
    // Has to match GetMatte: what was lent as a source frame is given back as one, or the host's
    // count would not balance.
    int ReleaseMatte(QNImage* matte) override { return ReleaseFrame(matte); }
};

}  // namespace

TEST(FrameInputs, MatteOfFourChannelsAndFailedCopies)
{
    // Built by hand because HostFixture holds a plain FakeRetimeHost; the size and the release
    // check are therefore repeated here.
    ColourMatteHost host;
    ASSERT_EQ(host.CreateInternal(), 0);
    host.internal->width = kW;
    host.internal->height = kH;
    KXImage frame(kW, kH, 4, kKXPixelU8, 0);
    FillNoise(frame, 3);
    host.SetSourceFrame(4, frame);
    QNImage* out = nullptr;
    EXPECT_EQ(host.internal->FetchMatte(&host, &out, 4, 0, 0), 5);
    EXPECT_EQ(out, nullptr);
    host.ExpectAllReleased();

    // A copy that cannot be made: 1, and the host's frame given back.
    HostFixture f;
    f.host.layout = FakeRetimeHost::BGRA();
    f.host.SetSourceFrame(4, frame);
    // Moves the failure one allocation later each round, so the copy is cut short at successive
    // stages. All four rounds expect 1; if the copy came to need fewer allocations, this bound
    // would have to shrink.
    for (long failAt = 0; failAt < 4; ++failAt) {
        // The host and its state already hold memory, so the count is compared with this baseline
        // and not with zero.
        const long before = f.leaks.hooks.Outstanding();
        // The limit is counted on the hooks' running total of attempts, hence the addition of the
        // current total.
        f.leaks.hooks.FailAfter(f.leaks.hooks.attempts.load() + failAt);
        EXPECT_EQ(f.state->FetchFrame(&f.host, &out, 4, 0, 0), 1) << failAt;
        // Switched off at once, so that later allocations in this test do not fail too.
        f.leaks.hooks.FailAfter(-1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(f.host.Outstanding(), 0);
        EXPECT_EQ(f.leaks.hooks.Outstanding(), before);
    }
}

// ---- supplied vectors ------------------------------------------------------------------------------

namespace
{

const float kMaxDisplacement = 8.0f;

// A float vector image coding the flow f(x, y) with maximum displacement kMaxDisplacement.
KXImage* VectorImage(const std::function<std::pair<float, float>(int, int)>& f, int w = kW, int h = kH)
{
    // The caller owns the result; the tests hold it in a unique_ptr.
    KXImage* v = new KXImage(w, h, 4, kKXPixelFloat, 0);
    FillImage(*v, [&](int x, int y, int c) {
        const auto d = f(x, y);
        // Displacements from -8 to 8 map onto 0 to 1, with 0.5 for no motion: 2 is stored as 0.5 +
        // 2 / 16 = 0.625. Dividing by a power of two keeps the small binary fractions used here
        // exact.
        if (c == 0) return 0.5f + d.first / (2.0f * kMaxDisplacement);
        if (c == 1) return 0.5f + d.second / (2.0f * kMaxDisplacement);
        // Alpha is 1 everywhere, so without a matte no vector counts as hidden.
        return c == 3 ? 1.0f : 0.0f;
    });
    return v;
}

struct Flows {
    Flows() : forward(kW, kH, 2, kKXPixelFloat, 0), backward(kW, kH, 2, kKXPixelFloat, 0)
    {
        // 9 lies beyond kMaxDisplacement, so a flow that was never written cannot pass for a
        // decoded one.
        FillImage(forward, [](int, int, int) { return 9.0f; });
        FillImage(backward, [](int, int, int) { return 9.0f; });
    }
    KXImage forward, backward;
};

// Steps of 0.25 and 0.125 are exact in binary and survive coding and decoding, which lets the test
// compare with EXPECT_EQ.
std::pair<float, float> Swirl(int x, int y) { return {1.0f + 0.25f * (float)(y % 3), -0.5f + 0.125f * (float)x}; }

}  // namespace

// With vectors for one direction only, the delivered flow must be decoded exactly and the other
// must equal what InvertFlow makes of it.
TEST(SuppliedVectors, MissingDirectionInvertedFromTheOther)
{
    for (bool forwardDelivered : {true, false}) {
        SCOPED_TRACE(forwardDelivered ? "forward delivered" : "backward delivered");
        HostFixture f;
        std::unique_ptr<KXImage> vectors(VectorImage(Swirl));
        if (forwardDelivered) {
            f.host.SetForwardVectors(10, *vectors, kMaxDisplacement);
            f.host.Script(FakeRetimeHost::kBackwardVectors, 11, FakeRetimeHost::Code(5));  // none, quietly
        } else {
            f.host.SetBackwardVectors(11, *vectors, kMaxDisplacement);
        }
        Flows flows;
        // The backward flow comes first, and each flow is followed by its own frame number:
        // backward vectors belong to frame 11, forward vectors to frame 10.
        f.state->FetchSuppliedFlows(&f.host, &flows.backward, 11, nullptr, &flows.forward, 10, nullptr, nullptr);
        KXImage& delivered = forwardDelivered ? flows.forward : flows.backward;
        KXImage& derived = forwardDelivered ? flows.backward : flows.forward;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                EXPECT_EQ(GetComponent(delivered, x, y, 0), Swirl(x, y).first);
                EXPECT_EQ(GetComponent(delivered, x, y, 1), Swirl(x, y).second);
            }
        KXImage expected(kW, kH, 2, kKXPixelFloat, 0), holes(kW, kH, 1, kKXPixelU8, 0);
        expected.InvertFlow(&delivered, &holes, nullptr);
        EXPECT_EQ(ImageBytes(derived), ImageBytes(expected));
        // Both directions are asked for exactly once, including the one that has nothing to
        // deliver.
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kForwardVectors, 10), 1);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kBackwardVectors, 11), 1);
    }
}

// With no vectors both flows are cleared; with both delivered each is decoded on its own and
// neither is derived from the other.
TEST(SuppliedVectors, BothOrNeither)
{
    {
        HostFixture f;  // nothing delivered: no motion in either direction
        Flows flows;
        f.state->FetchSuppliedFlows(&f.host, &flows.backward, 4, nullptr, &flows.forward, 3, nullptr, nullptr);
        for (KXImage* flow : {&flows.forward, &flows.backward})
            for (uint8_t b : ImageBytes(*flow)) ASSERT_EQ(b, 0);
    }
    HostFixture f;
    std::unique_ptr<KXImage> fwd(VectorImage([](int, int) { return std::make_pair(2.0f, 1.0f); }));
    std::unique_ptr<KXImage> bwd(VectorImage([](int, int) { return std::make_pair(-3.0f, 0.5f); }));
    f.host.SetForwardVectors(3, *fwd, kMaxDisplacement);
    f.host.SetBackwardVectors(4, *bwd, kMaxDisplacement);
    // The host's scale multiplies the decoded vectors per axis: forward (2, 1) becomes (4, -1) and
    // backward (-3, 0.5) becomes (-6, -0.5).
    f.host.vectorScaleX = 2.0f;
    f.host.vectorScaleY = -1.0f;
    Flows flows;
    f.state->FetchSuppliedFlows(&f.host, &flows.backward, 4, nullptr, &flows.forward, 3, nullptr, nullptr);
    EXPECT_EQ(GetComponent(flows.forward, 5, 5, 0), 4.0f);
    EXPECT_EQ(GetComponent(flows.forward, 5, 5, 1), -1.0f);
    EXPECT_EQ(GetComponent(flows.backward, 5, 5, 0), -6.0f);
    EXPECT_EQ(GetComponent(flows.backward, 5, 5, 1), -0.5f);
    // The scale is asked once per direction with that direction's frame, forward first.
    EXPECT_EQ(f.host.vectorScaleQueries, (std::vector<int>{3, 4}));
}

TEST(SuppliedVectors, MatteLimitsAlphaOnACopy)
{
    HostFixture f;
    // The left half moves by 5, the right half by 2; the matte hides the left half, whose
    // vectors are then filled from the right.
    std::unique_ptr<KXImage> vectors(
        VectorImage([](int x, int) { return std::make_pair(x < kW / 2 ? 5.0f : 2.0f, 0.0f); }));
    f.host.SetForwardVectors(1, *vectors, kMaxDisplacement);
    KXImage matte(kW, kH, 1, kKXPixelFloat, 0);
    // Zero hides a vector completely and 1 leaves its alpha as it was.
    FillImage(matte, [](int x, int, int) { return x < kW / 2 ? 0.0f : 1.0f; });
    Flows flows;
    bool got = false;
    f.state->FetchForwardVectors(&f.host, &flows.forward, &got, 1, &matte);
    EXPECT_TRUE(got);
    // A tolerance is used because the hidden half is filled in, not decoded; any share of the
    // hidden 5 would push the result away from 2.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_NEAR(GetComponent(flows.forward, x, y, 0), 2.0f, 1e-4) << x << "," << y;
    // Limiting alpha writes into the image it is given, so the lent vectors must have been copied
    // first.
    f.host.ExpectUntouched();
}

TEST(SuppliedVectors, Failures)
{
    struct Case {
        FakeRetimeHost::Answer answer;
        int raised;  // 0: nothing raised
        // Tells whether the host delivered an image at all, not whether it was usable: an empty or
        // wrongly sized one sets it to true and still raises 5. Code 5 and null both mean no
        // vectors and raise nothing.
        bool got;
    } cases[] = {
        {FakeRetimeHost::Code(7), 7, false}, {FakeRetimeHost::Code(5), 0, false},    {FakeRetimeHost::Null(), 0, false},
        {FakeRetimeHost::Empty(), 5, true},  {FakeRetimeHost::WrongSize(), 5, true},
    };
    std::unique_ptr<KXImage> vectors(VectorImage(Swirl));
    for (const Case& c : cases) {
        HostFixture f;
        f.host.SetBackwardVectors(2, *vectors, kMaxDisplacement);
        f.host.Script(FakeRetimeHost::kBackwardVectors, 2, c.answer);
        Flows flows;
        // Starts as the opposite of the expected value, so the method has to set it, even on the
        // path that raises.
        bool got = !c.got;
        int raised = 0;
        try {
            f.state->FetchBackwardVectors(&f.host, &flows.backward, &got, 2, nullptr);
        } catch (KXErr e) {
            raised = e;
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(f.host.Outstanding(), 0);
    }
    // A vector image of another channel count, and a failing scale query: raised, image back.
    for (int scaleAnswer : {0, 3}) {
        HostFixture f;
        // One channel where a vector image has four; the scale query succeeds in this round, so
        // only the channel count can cause the 5.
        KXImage two(kW, kH, 1, kKXPixelFloat, 0);
        FillImage(two, [](int, int, int) { return 0.5f; });
        if (scaleAnswer == 0)
            f.host.SetForwardVectors(2, two, kMaxDisplacement);
        else
            f.host.SetForwardVectors(2, *vectors, kMaxDisplacement);
        f.host.vectorScaleAnswer = scaleAnswer;
        Flows flows;
        bool got = false;
        try {
            f.state->FetchForwardVectors(&f.host, &flows.forward, &got, 2, nullptr);
            ADD_FAILURE() << "nothing raised";
        } catch (KXErr e) {
            // The refused image raises 5, while a failing scale query raises the host's own code,
            // here 3.
            EXPECT_EQ(e, scaleAnswer == 0 ? 5 : scaleAnswer);
        }
        EXPECT_EQ(f.host.Outstanding(), 0);
    }
}

// ---- tracking points -------------------------------------------------------------------------------

TEST(TrackingPoints, EverySetAddedAndGivenBack)
{
    for (int mode : {0, 1}) {
        HostFixture f;
        f.host.AddTrackingSet(0, {{1, 2, 3, 4}, {5, 6, 7.5f, 3}});
        f.host.AddTrackingSet(0, {{10, 3, 8, 5}});
        f.host.AddTrackingSet(1, {{2, 2, 2, 2}});  // another layer's

        KXMorphFlow viaHost(1, kW, kH, 0, 2), direct(1, kW, kH, 0, 2);
        f.state->AddTrackingVectors(&f.host, &viaHost, 0, 7, 8, mode);
        // The reference replays the expected sequence: clear, one AddVector per point of both sets
        // in order, then a single Normalize. The point of layer 1 is left out, so mixing layers
        // would change the images.
        direct.Clear();
        direct.AddVector(1, 2, 3, 4, kW - 1, kH - 1);
        direct.AddVector(5, 6, 7.5f, 3, kW - 1, kH - 1);
        direct.AddVector(10, 3, 8, 5, kW - 1, kH - 1);
        direct.Normalize();
        EXPECT_EQ(ImageBytes(*viaHost.GetVectorImage()), ImageBytes(*direct.GetVectorImage()));
        EXPECT_EQ(ImageBytes(*viaHost.GetWeightImage()), ImageBytes(*direct.GetWeightImage()));

        KXOpticalFlowUChar guided(1, kW, kH, 0, 1, 0, 2), reference(1, kW, kH, 0, 1, 0, 2);
        f.state->AddTrackingGuides(&f.host, &guided, 0, 7, 8, mode);
        // Guides follow the same pattern with their own calls, and FinishGuides comes once, after
        // the last point.
        reference.ClearGuides();
        reference.AddGuide(1, 2, 3, 4, kW - 1, kH - 1);
        reference.AddGuide(5, 6, 7.5f, 3, kW - 1, kH - 1);
        reference.AddGuide(10, 3, 8, 5, kW - 1, kH - 1);
        reference.FinishGuides();
        EXPECT_EQ(ImageBytes(*guided.GetGuideImage()), ImageBytes(*reference.GetGuideImage()));

        // The count is asked with the frames as given; the sets, with interlaced input, for the
        // host frames (half the field numbers).
        const float from = mode ? 3.5f : 7.0f, to = mode ? 4.0f : 8.0f;
        ASSERT_EQ(f.host.trackingCountQueries.size(), 2u);
        EXPECT_EQ(f.host.trackingCountQueries[0], (std::array<float, 3>{0, 7, 8}));
        // Two sets for the vectors and two for the guides make four queries; index 1 is the second
        // set of the first call.
        ASSERT_EQ(f.host.trackingSetQueries.size(), 4u);
        EXPECT_EQ(f.host.trackingSetQueries[1], (std::array<float, 4>{0, 1, from, to}));
    }
    // A failing set: raised, and nothing left lent.
    HostFixture f;
    f.host.AddTrackingSet(0, {{1, 2, 3, 4}});
    f.host.trackingSetAnswer = 7;
    KXMorphFlow morph(1, kW, kH, 0, 2);
    try {
        f.state->AddTrackingVectors(&f.host, &morph, 0, 1, 2, 0);
        ADD_FAILURE() << "nothing raised";
    } catch (KXErr e) {
        EXPECT_EQ(e, 7);
    }
    EXPECT_EQ(f.host.Outstanding(), 0);
}

// ---- motion blur of the finished frame ---------------------------------------------------------

namespace
{

struct BlurFixture {
    BlurFixture() : src(40, 24, 4, kKXPixelU8, 0), dst(40, 24, 4, kKXPixelU8, 0), flow(40, 24, 2, kKXPixelFloat, 0)
    {
        FillNoise(src, 8);
        // Noise colour stays under the zero alpha, so it matters whether the blur path clears
        // transparent pixels.
        for (int x = 0; x < 40; x += 3) SetComponentValue(src, x, 5, 3, 0.0f);  // some transparent pixels
        FillImage(flow, [](int x, int, int c) { return c == 0 ? 0.1f * (float)x : 0.5f; });
        // A known fill, so that pixels the blur leaves unwritten differ from the expected image.
        FillImage(dst, [](int, int, int) { return 77.0f; });
    }
    std::vector<uint8_t> Run(float amount, QNIdleAndProgressClass* progress = nullptr)
    {
        QNTempiro4Internal state;
        state.ApplyMotionBlur(amount, &dst, &src, &flow, 1, progress);
        return ImageBytes(dst);
    }
    KXImage src, dst, flow;
};

}  // namespace

TEST(MotionBlurOfTheFrame, AmountLimitsAndExtrapolation)
{
    BlurFixture a;
    KXImage expected(40, 24, 4, kKXPixelU8, 0);
    // The expected image uses 20 for a requested 35: larger positive amounts are held at 20.
    KXFlowMotionBlur(&expected, &a.src, &a.flow, 20.0f, 1, 1, nullptr, false);
    // Part of the positive path only; the negative case below is expected without it.
    expected.ClearTransparentRGB();
    EXPECT_EQ(a.Run(35.0f), ImageBytes(expected));

    KXFlowMotionBlur(&expected, &a.src, &a.flow, 0.5f, 1, 1, nullptr, false);
    // For -12 the expected image is a 0.5 blur blended with the source at -10, the lower limit. A
    // weight outside 0 to 1 extrapolates, moving the result away from the blur.
    KXBlendMP(&expected, &a.src, -10.0f);
    EXPECT_EQ(a.Run(-12.0f), ImageBytes(expected));

    // Zero, amounts within a millionth of it, NaN and infinity all give a plain copy of the
    // source; infinity is not held at 20.
    for (float none :
         {0.0f, 5e-7f, -5e-7f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        BlurFixture b;
        EXPECT_EQ(b.Run(none), ImageBytes(b.src)) << none;
    }

    // The caller's progress keeps its range.
    BlurFixture c;
    QNIdleAndProgressClass progress;
    progress.SetRange(0.25f, 0.75f);
    c.Run(3.0f, &progress);
    EXPECT_EQ(progress.rangeStart, 0.25f);
    EXPECT_EQ(progress.rangeEnd, 0.75f);

    // A copy into an image of another size is refused.
    KXImage small(10, 10, 4, kKXPixelU8, 0);
    QNTempiro4Internal state;
    // Amount 0 leads to the plain copy, so the differing size has to be caught there as well.
    EXPECT_THROW(state.ApplyMotionBlur(0.0f, &small, &c.src, &c.flow, 0, nullptr), KXErr);
}

}  // namespace inputs_test
