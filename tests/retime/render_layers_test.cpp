// The retiming engine's render with layers: a foreground square over a background, separated by
// its matte, each layer moved along its own flow and stacked back to front; the layers drawn,
// layers without estimated motion, the blend methods without motion, the speed-dependent blur,
// and the giving back of every fetched image on every way out.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace render_layers_test
{

namespace
{

const float kMaxDisplacement = 8.0f;

struct LeakCheck {
    ~LeakCheck() { EXPECT_EQ(hooks.Outstanding(), 0); }
    CountingMemHooks hooks;
};

// A square (layer 0, its matte supplied) moving dx pixels a frame over a still background, at
// frames 0 and 1, 8-bit, stored by the host in B, G, R, A order bottom-up with padded rows.
struct LayerScene {
    // checkLeaks false for tests that install hooks of their own (hooks do not nest).
    explicit LayerScene(float dx = 4.0f, int width = 48, int height = 32, bool checkLeaks = true)
        : leaks(checkLeaks ? new LeakCheck : nullptr)
    {
        scene.width = width;
        scene.height = height;
        scene.left = 10.0f;
        scene.top = 8.0f;
        scene.size = 12;
        scene.dx = dx;
        host.layout = FakeRetimeHost::BGRA(0, 4);
        EXPECT_EQ(host.CreateInternal(), 0);
        host.AddMovingSquare(scene, 0, 1, kKXPixelU8, true, 0);
        output = host.NewOutput(width, height, kKXPixelU8);
    }
    ~LayerScene()
    {
        host.ExpectAllReleased();
        host.ExpectUntouched();
    }

    int Render(float t, int motion, int method, int keepFlows = 1, int trackSource = 1,
               QNIdleAndProgressClass* progress = nullptr, float speed = 1.0f, float compensation = 0.0f, int fine = 0)
    {
        return host.Render(t, t + speed, output, motion, method, compensation, fine, trackSource, 1, keepFlows,
                           progress);
    }
    KXImagePtr Output() const
    {
        KXImagePtr got = KXNewWorkImage(scene.width, scene.height, 4, kKXPixelU8);
        FakeRetimeHost::CopyRGBA(output, got.get());
        return got;
    }
    KXImagePtr Frame(float t) const
    {
        KXImagePtr frame = KXNewWorkImage(scene.width, scene.height, 4, kKXPixelU8);
        scene.Render(*frame, t);
        return frame;
    }
    // The host's vectors: the square's motion inside it, none elsewhere, forward at frame 0 and
    // backward at frame 1.
    void SupplyVectors()
    {
        host.useSuppliedVectors = 1;
        for (int frame : {0, 1}) {
            const float d = frame == 0 ? scene.dx : -scene.dx;
            KXImage v(scene.width, scene.height, 4, kKXPixelFloat, 0);
            FillImage(v, [&](int x, int y, int c) {
                if (c == 0) return scene.Inside(x, y, (float)frame) ? 0.5f + d / (2.0f * kMaxDisplacement) : 0.5f;
                return c == 1 ? 0.5f : c == 3 ? 1.0f : 0.0f;
            });
            if (frame == 0)
                host.SetForwardVectors(0, v, kMaxDisplacement);
            else
                host.SetBackwardVectors(1, v, kMaxDisplacement);
        }
    }

    std::unique_ptr<LeakCheck> leaks;
    FakeMovingSquare scene;
    FakeRetimeHost host;
    QNImage* output = nullptr;
};

// True where the square was at frame 0 or will be at frame 1: what the background shows there
// was hidden in at least one frame.
bool InTrail(const FakeMovingSquare& s, int x, int y) { return s.Inside(x, y, 0.0f) || s.Inside(x, y, 1.0f); }

}  // namespace

TEST(Tempiro4RenderLayers, SuppliedVectorsMoveTheForegroundOverTheFilledBackground)
{
    // (method, source time): the nearest frame on either side of the middle, and the blend.
    for (auto [method, t] : {std::make_tuple(0, 0.25f), std::make_tuple(0, 0.75f), std::make_tuple(1, 0.25f),
                             std::make_tuple(1, 0.5f)}) {
        SCOPED_TRACE(testing::Message() << "method " << method << " t " << t);
        LayerScene f;
        f.SupplyVectors();
        ASSERT_EQ(f.Render(t, 4, method), 0);
        KXImagePtr got = f.Output(), want = f.Frame(t);
        int filled = 0;
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x) {
                const bool hidden = !f.scene.Inside(x, y, t) && InTrail(f.scene, x, y);
                for (int c = 0; c < 4; ++c) {
                    const float g = GetComponent(*got, x, y, c), w = GetComponent(*want, x, y, c);
                    // The square where its time puts it, the background as it is wherever a
                    // frame shows it, and where both frames hide it, colours from around it.
                    if (hidden)
                        EXPECT_NEAR(g, w, c == 3 ? 0.0f : 48.0f) << x << "," << y << " c" << c;
                    else
                        EXPECT_EQ(g, w) << x << "," << y << " c" << c;
                }
                filled += hidden;
            }
        EXPECT_GT(filled, 0);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kForwardVectors), 2);  // once per layer
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), 0);
    }
}

TEST(Tempiro4RenderLayers, EmptyForegroundMatteAddsNothing)
{
    // With motion estimated for both layers: the same bytes as the background drawn alone.
    std::vector<uint8_t> results[2];
    for (int alone = 0; alone < 2; ++alone) {
        LayerScene f;
        KXImage empty(f.scene.width, f.scene.height, 1, kKXPixelU8, 0);
        KXImage::Clear(&empty);
        f.host.SetMatte(0, 0, empty);
        f.host.SetMatte(1, 0, empty);
        if (alone) f.host.firstLayer = 1;
        ASSERT_EQ(f.Render(0.4f, 5, 1, 1, 1, nullptr, 1.0f, 0.0f, 1), 0);
        results[alone] = ImageBytes(*f.Output());
    }
    EXPECT_TRUE(results[0] == results[1]);
}

TEST(Tempiro4RenderLayers, ForegroundDrawnAloneLiesOverTheClearedOutput)
{
    // Without motion (the nearest frame, V) and with the host's vectors (moved a quarter of the
    // way): the square where it belongs and nothing else, not even the background.
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "vectors" : "no motion");
        LayerScene f;
        f.host.lastLayer = 0;
        if (moving) f.SupplyVectors();
        ASSERT_EQ(f.Render(0.25f, moving ? 4 : 0, 0), 0);
        const float at = moving ? 0.25f : 0.0f;
        KXImagePtr got = f.Output(), frame = f.Frame(at);
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(GetComponent(*got, x, y, c), f.scene.Inside(x, y, at) ? GetComponent(*frame, x, y, c) : 0.0f)
                        << x << "," << y << " c" << c;
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kMatte), 2);
    }
}

TEST(Tempiro4RenderLayers, EstimatedMotionPlacesTheForeground)
{
    // The foreground alone at the middle time: its coverage centred where the square is then.
    LayerScene f(4.0f, 96, 64);
    f.host.lastLayer = 0;
    ASSERT_EQ(f.Render(0.5f, 5, 0, 1, 1, nullptr, 1.0f, 0.0f, 1), 0);
    KXImagePtr got = f.Output();
    double sum = 0.0, sumX = 0.0;
    for (int y = 0; y < got->height; ++y)
        for (int x = 0; x < got->width; ++x) {
            const double a = GetComponent(*got, x, y, 3);
            sum += a;
            sumX += a * x;
        }
    ASSERT_GT(sum, 0.0);
    const double centre = f.scene.left + 0.5 * f.scene.dx + 0.5 * (f.scene.size - 1);
    EXPECT_NEAR(sumX / sum, centre, 1.0);
}

TEST(Tempiro4RenderLayers, BlendMethodsWithLayersWithoutFlowMorphFromTrackingPoints)
{
    // Every layer on morph flow without tracking points: no motion, so a still scene comes back
    // as it is, whatever the warp method and whether flows are kept.
    for (int method : {1, 2})
        for (int warp = 0; warp < 4; ++warp)
            for (int keep : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "method " << method << " warp " << warp << " keep " << keep);
                LayerScene f(0.0f);
                f.host.layerUseFlow[0] = false;
                f.host.backgroundUseFlow = false;
                f.host.warpMethod = warp;
                ASSERT_EQ(f.Render(0.3f, 4, method, keep), 0);
                EXPECT_TRUE(ImageBytes(*f.Output()) == ImageBytes(*f.Frame(0.0f)));
                // Kept flows keep their estimator.
                EXPECT_EQ(f.host.internal->morphFlow != nullptr, keep == 1);
                EXPECT_TRUE(f.host.internal->opticalFlow == nullptr);
            }
}

TEST(Tempiro4RenderLayers, BlendMethodsWithoutMotionIgnoreTheTrackingFrames)
{
    // One layer drawn without motion: nothing lies under the layer's frames but a cleared image,
    // so the analysis (tracking) frames cannot show through the matte's soft edges.
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        std::vector<uint8_t> results[2];
        for (int trackSource : {0, 1}) {
            LayerScene f(2.0f);
            for (int frame : {0, 1}) {
                KXImage matte(f.scene.width, f.scene.height, 1, kKXPixelU8, 0);
                f.scene.RenderMatte(matte, (float)frame);
                const int left = (int)(f.scene.left + f.scene.dx * (float)frame);
                for (int y = 0; y < matte.height; ++y) {
                    if (GetComponent(matte, left, y, 0) == 0.0f) continue;
                    SetComponentValue(matte, left, y, 0, 128.0f);
                    SetComponentValue(matte, left + f.scene.size - 1, y, 0, 64.0f);
                }
                f.host.SetMatte(frame, 0, matte);
                KXImage noise(f.scene.width, f.scene.height, 4, kKXPixelU8, 0);
                FillNoise(noise, 77u + (uint32_t)frame);
                for (int y = 0; y < noise.height; ++y)
                    for (int x = 0; x < noise.width; ++x) SetComponentValue(noise, x, y, 3, 255.0f);
                f.host.SetTrackFrame(frame, noise);
            }
            f.host.lastLayer = 0;
            ASSERT_EQ(f.Render(0.25f, 0, method, 1, trackSource), 0);
            results[trackSource] = ImageBytes(*f.Output());
            EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), trackSource == 0 ? 2 : 0);
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST(Tempiro4RenderLayers, SpeedBlursEachLayerAlongItsOwnFlow)
{
    // Twice the speed with full compensation: the moving square is smeared along its motion, the
    // still background is not, so rows without the square are those of the render at normal
    // speed.
    LayerScene plain, fast(4.0f, 48, 32, false);
    plain.SupplyVectors();
    fast.SupplyVectors();
    ASSERT_EQ(plain.Render(0.25f, 4, 0), 0);
    ASSERT_EQ(fast.Render(0.25f, 4, 0, 1, 1, nullptr, 2.0f, 1.0f), 0);
    KXImagePtr a = plain.Output(), b = fast.Output();
    int changedInside = 0;
    for (int y = 0; y < a->height; ++y) {
        const bool squareRow = y >= (int)plain.scene.top && y < (int)plain.scene.top + plain.scene.size;
        for (int x = 0; x < a->width; ++x)
            for (int c = 0; c < 4; ++c) {
                const float pa = GetComponent(*a, x, y, c), pb = GetComponent(*b, x, y, c);
                if (!squareRow)
                    ASSERT_EQ(pa, pb) << x << "," << y << " c" << c;
                else
                    changedInside += pa != pb;
            }
    }
    EXPECT_GT(changedInside, 0);
}

TEST(Tempiro4RenderLayers, LayersOutsideTheTableAreRejected)
{
    // (last, first, motion mode): the layered path checks the layers it draws.
    for (auto [last, first, motion] : {std::make_tuple(2, 0, 4), std::make_tuple(1, -1, 4),
                                       std::make_tuple(-1, 0, 4), std::make_tuple(3, 3, 0)}) {
        SCOPED_TRACE(testing::Message() << last << " " << first << " " << motion);
        LayerScene f;
        f.host.lastLayer = last;
        f.host.firstLayer = first;
        EXPECT_EQ(f.Render(0.25f, motion, 1), 5);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kMatte), 0);
    }
}

TEST(Tempiro4RenderLayers, FailedFetchesGiveEverythingBack)
{
    // Every fetch of an estimated render (tracking and source frames and both mattes) and of a
    // render on the host's vectors fails in turn: the host's code comes back, or 5 for a null
    // image, and everything fetched before has been given back.
    for (bool supplied : {false, true}) {
        std::vector<FakeRetimeHost::Request> requests;
        {
            LayerScene f;
            if (supplied) f.SupplyVectors();
            ASSERT_EQ(f.Render(0.4f, 4, 1, 1, 0), 0);
            requests = f.host.requests;
        }
        ASSERT_EQ(requests.size(), supplied ? 10u : 6u);
        for (const FakeRetimeHost::Request& r : requests) {
            for (FakeRetimeHost::Answer answer : {FakeRetimeHost::Code(7), FakeRetimeHost::Null()}) {
                const bool vectors = r.slot == FakeRetimeHost::kForwardVectors || r.slot == FakeRetimeHost::kBackwardVectors;
                if (vectors && answer.kind == FakeRetimeHost::Answer::kNull) continue;  // none there: no failure
                SCOPED_TRACE(testing::Message() << "slot " << r.slot << " frame " << r.frame << " layer " << r.layer);
                LayerScene f;
                if (supplied) f.SupplyVectors();
                f.host.Script(r.slot, r.frame, answer, r.layer);
                EXPECT_EQ(f.Render(0.4f, 4, 1, 1, 0), answer.kind == FakeRetimeHost::Answer::kCode ? 7 : 5);
            }
        }
    }
}

TEST(Tempiro4RenderLayers, EveryFailedAllocationGivesOneAndLeavesNothing)
{
    // The estimated render allocates some six hundred times: its sweep stays out of the emulated
    // 32-bit run, which the render on the host's vectors covers.
#if defined(__i386__)
    const std::vector<bool> configurations{true};
#else
    const std::vector<bool> configurations{false, true};
#endif
    for (bool supplied : configurations) {
        SCOPED_TRACE(supplied ? "vectors" : "estimated");
        LayerScene f(4.0f, 32, 24, false);
        f.host.warpMethod = 1;
        if (supplied) f.SupplyVectors();
        const int runs = ForEachAllocationFailure(
            [&] {
                const int code = f.Render(0.4f, 4, supplied ? 0 : 1);
                EXPECT_EQ(f.host.Outstanding(), 0);
                f.host.internal->FreeLevelImages();  // the kept flows and estimators, after success
                return code;
            },
            2000);
        EXPECT_GT(runs, 10);
    }
}

TEST(Tempiro4RenderLayers, AbortStopsWithSixAndGivesEverythingBack)
{
    int reports = 0;
    {
        LayerScene f;
        CountingProgress counting;
        ASSERT_EQ(f.Render(0.4f, 4, 2, 1, 0, &counting), 0);
        reports = counting.calls;
    }
    ASSERT_GT(reports, 4);
    for (int at : {0, reports / 3, reports / 2, reports - 1}) {
        SCOPED_TRACE(at);
        LayerScene f;
        CountingProgress abortAt(at);
        EXPECT_EQ(f.Render(0.4f, 4, 2, 1, 0, &abortAt), 6);
    }
}

TEST(Tempiro4RenderLayers, SameBytesWithOneAndEightCPUs)
{
    // (method, warp method), estimated motion on a frame of 128 rows.
    for (auto [method, warp] : {std::make_pair(1, 0), std::make_pair(2, 1)}) {
        SCOPED_TRACE(testing::Message() << "method " << method << " warp " << warp);
        ExpectSameWith1And8CPUs([&, method = method, warp = warp] {
            LayerScene f(4.0f, 64, 128);
            f.host.warpMethod = warp;
            EXPECT_EQ(f.Render(0.4f, 4, method, 1, 1, nullptr, 2.0f, 0.5f), 0);
            return ImageBytes(*f.Output());
        });
    }
}

}  // namespace render_layers_test
