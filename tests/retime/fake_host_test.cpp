// The retiming host every engine test drives: what it lends, how it lays images out, and that
// its accounts catch what they are meant to catch.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace fake_host_test
{

TEST(FakeRetimeHost, BgraBottomUpSixteenBitFrameReadsBackAsWritten)
{
    FakeRetimeHost host;
    // Row order 0 with 6 bytes of padding per row. At 16 bits and four channels a pixel takes 8
    // bytes, so a row is 5 x 8 + 6 = 46 bytes.
    host.layout = FakeRetimeHost::BGRA(0, 6);
    KXImage frame(5, 3, 4, kKXPixelU16, 0);
    // Each component gets its own value, from 1 to 3205, so a swapped channel, flipped row or
    // shifted column cannot go unnoticed.
    FillImage(frame, [](int x, int y, int c) { return (float)(1000 * c + 100 * y + x + 1); });
    host.SetSourceFrame(7, frame);

    QNImage* h = nullptr;
    ASSERT_EQ(host.GetSourceFrame(&h, 7), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Width(), 5);
    EXPECT_EQ(h->Height(), 3);
    EXPECT_EQ(h->Depth(), 1);
    EXPECT_EQ(h->RowOrder(), 0);
    EXPECT_EQ(h->RowBytes(), 5 * 8 + 6);
    EXPECT_EQ(h->RedPosition(), 2);
    EXPECT_EQ(h->GreenPosition(), 1);
    EXPECT_EQ(h->BluePosition(), 0);
    EXPECT_EQ(h->AlphaPosition(), 3);
    // stored as a host would: the buffer starts with the last row, blue first
    const uint16_t* raw = static_cast<const uint16_t*>(h->Data());
    // The first pixel in memory is (0, 2), as rows run bottom-up. Its blue is channel 2: 2000 +
    // 200 + 0 + 1 = 2201.
    EXPECT_EQ(raw[0], 2000 + 200 + 0 + 1);  // B of (0, 2)
    EXPECT_EQ(raw[2], 0 + 200 + 0 + 1);     // R of (0, 2)

    KXImage back(5, 3, 4, kKXPixelU16, 0);
    // Reading back must undo both the channel order and the row order, so the copy equals the
    // original byte for byte.
    FakeRetimeHost::CopyRGBA(h, &back);
    EXPECT_EQ(ImageBytes(back), ImageBytes(frame));
    // Coordinates here are top-down and channels in R, G, B, A order, whatever the stored layout:
    // red of (4, 1) is 100 + 4 + 1 = 105.
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(h, 4, 1, 0), 105.0f);
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(h, 4, 1, 3), 3105.0f);

    EXPECT_EQ(host.Fetches(FakeRetimeHost::kSourceFrame, 7), 1);
    EXPECT_EQ(host.Outstanding(), 1);
    host.ReleaseFrame(h);
    EXPECT_EQ(host.Outstanding(), 0);
    EXPECT_EQ(host.Releases(FakeRetimeHost::kSourceFrame), 1);
    host.ExpectAllReleased();
    host.ExpectUntouched();
}

TEST(FakeRetimeHost, AccountsCatchMissingDoubleAndStrayReleases)
{
    FakeRetimeHost host;
    KXImage frame(4, 4, 4, kKXPixelU8, 0), matte(4, 4, 1, kKXPixelU8, 0);
    FillNoise(frame, 3);
    FillNoise(matte, 4);
    host.SetTrackFrame(2, frame);
    host.SetMatte(2, 0, matte);

    QNImage *a = nullptr, *m = nullptr;
    ASSERT_EQ(host.GetTrackFrame(&a, 2), 0);
    ASSERT_EQ(host.GetMatte(&m, 2, 0), 0);
    EXPECT_EQ(m->Channels(), 1);
    host.ReleaseFrame(a);
    // The frame was already given back, so the matte alone is open. The macro passes if the
    // statement reports exactly one failure that contains this text.
    EXPECT_NONFATAL_FAILURE(host.ExpectAllReleased(), "matte 2 of layer 0 not given back");
    host.ReleaseMatte(m);
    host.ExpectAllReleased();

    host.ReleaseMatte(m);
    EXPECT_NONFATAL_FAILURE(host.ExpectAllReleased(), "given back twice");

    // Each kind of mistake gets a fresh host, so one mistake cannot add a second failure to the
    // next check, which must see exactly one.
    FakeRetimeHost other;
    other.SetTrackFrame(2, frame);
    QNImage* b = nullptr;
    ASSERT_EQ(other.GetTrackFrame(&b, 2), 0);
    other.ReleaseMatte(b);  // a frame through the matte operation
    EXPECT_NONFATAL_FAILURE(other.ExpectAllReleased(), "through another operation");
    QNImage stranger;
    FakeRetimeHost third;
    third.ReleaseFrame(&stranger);
    EXPECT_NONFATAL_FAILURE(third.ExpectAllReleased(), "never lent");
    // A null release is counted separately instead of being reported as a stray image.
    third.ReleaseFrame(nullptr);
    EXPECT_EQ(third.nullReleases, 1);
}

TEST(FakeRetimeHost, WrittenBuffersAreCaught)
{
    FakeRetimeHost host;
    KXImage frame(4, 4, 4, kKXPixelFloat, 0);
    FillNoise(frame, 5);
    host.SetSourceFrame(0, frame);
    QNImage* h = nullptr;
    ASSERT_EQ(host.GetSourceFrame(&h, 0), 0);
    // Writes through the lent pointer, as a faulty engine might. The buffer is then given back
    // properly, so the release account balances and the write check alone must fail.
    static_cast<float*>(h->Data())[1] = 2.0f;
    host.ReleaseFrame(h);
    host.ExpectAllReleased();
    EXPECT_NONFATAL_FAILURE(host.ExpectUntouched(), "source frame 0 was written");
}

TEST(FakeRetimeHost, ScriptedAnswers)
{
    FakeRetimeHost host;
    KXImage frame(6, 4, 4, kKXPixelU8, 0), vec(6, 4, 4, kKXPixelU16, 0);
    FillNoise(frame, 1);
    FillNoise(vec, 2);
    host.layout = FakeRetimeHost::BGRA();
    host.SetSourceFrame(1, frame);
    host.SetForwardVectors(1, vec, 12.0f);
    // Four kinds of answer: a return code, success with a null image, success with an image object
    // that holds nothing, and an image of the wrong size. The matte script applies to frame 1 of
    // layer 3.
    host.Script(FakeRetimeHost::kSourceFrame, 1, FakeRetimeHost::Code(7));
    host.Script(FakeRetimeHost::kTrackFrame, 1, FakeRetimeHost::Null());
    host.Script(FakeRetimeHost::kMatte, 1, FakeRetimeHost::Empty(), 3);
    host.Script(FakeRetimeHost::kSourceFrame, 2, FakeRetimeHost::WrongSize());

    QNImage dummy;
    QNImage* h = &dummy;  // the host must reset it
    EXPECT_EQ(host.GetSourceFrame(&h, 1), 7);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(host.GetTrackFrame(&h, 1), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(host.GetTrackFrame(&h, 9), 0);  // nothing at that frame
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(host.GetMatte(&h, 1, 3), 0);
    ASSERT_NE(h, nullptr);
    // An empty answer differs from a null one: the handle exists and must be given back, though no
    // image stands behind it.
    EXPECT_EQ(QNImage::ImageOf(h), nullptr);
    host.ReleaseMatte(h);
    ASSERT_EQ(host.GetSourceFrame(&h, 2), 0);  // no frame 2 stored: a 16 x 16 stand-in
    EXPECT_EQ(h->Width(), 16);
    host.ReleaseFrame(h);
    // Replaces the code 7 scripted for frame 1. As a 6 x 4 frame is stored there, the wrong size
    // is derived from it, two larger each way: 8 x 6, with the depth kept.
    host.Script(FakeRetimeHost::kSourceFrame, 1, FakeRetimeHost::WrongSize());
    ASSERT_EQ(host.GetSourceFrame(&h, 1), 0);
    EXPECT_EQ(h->Width(), 8);
    EXPECT_EQ(h->Height(), 6);
    EXPECT_EQ(h->Depth(), 0);
    host.ReleaseFrame(h);
    host.ClearScripts();
    ASSERT_EQ(host.GetSourceFrame(&h, 1), 0);
    EXPECT_EQ(h->Width(), 6);
    host.ReleaseFrame(h);

    // vectors keep R, G, B, A order and carry their maximum displacement
    float maxDisplacement = 0.0f;
    ASSERT_EQ(host.GetForwardVectors(&h, &maxDisplacement, 1), 0);
    EXPECT_EQ(maxDisplacement, 12.0f);
    // The BGRA layout set above applies to frames but not to vectors, so red stays in position 0.
    EXPECT_EQ(h->RedPosition(), 0);
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(h, 3, 2, 1), GetComponent(vec, 3, 2, 1));
    host.ReleaseForwardVectors(h);
    // No backward vectors were stored, which counts as success with a null image; an error needs a
    // script, as in the next step.
    EXPECT_EQ(host.GetBackwardVectors(&h, &maxDisplacement, 1), 0);
    EXPECT_EQ(h, nullptr);
    host.Script(FakeRetimeHost::kBackwardVectors, 1, FakeRetimeHost::Code(5));
    EXPECT_EQ(host.GetBackwardVectors(&h, &maxDisplacement, 1), 5);

    // Each request counts, including the one answered with code 7: two for frame 1 under scripts,
    // one for frame 2 and one after the scripts were cleared.
    EXPECT_EQ(host.Fetches(FakeRetimeHost::kSourceFrame), 4);
    EXPECT_EQ(host.Fetches(FakeRetimeHost::kMatte, 1, 3), 1);
    host.ExpectAllReleased();
    host.ExpectUntouched();
}

TEST(FakeRetimeHost, SettingsAndTrackingSets)
{
    FakeRetimeHost host;
    float v = -1.0f;
    bool b = false;
    EXPECT_EQ(host.GetLayerSensitivity(&v, 0, 1.0f), 0);
    EXPECT_EQ(v, -1.0f);
    host.layerSensitivity[2] = 0.25f;
    // The return value tells whether a setting was supplied: layer 2 has an entry and answers 1,
    // while layer 0 above had none, answered 0 and left the value alone.
    EXPECT_EQ(host.GetLayerSensitivity(&v, 2, 1.0f), 1);
    EXPECT_EQ(v, 0.25f);
    host.GetLayerUseFlow(&b, 4, 0.0f);
    EXPECT_TRUE(b);
    host.layerUseFlow[4] = false;
    host.GetLayerUseFlow(&b, 4, 0.0f);
    EXPECT_FALSE(b);
    host.motionBlurAmount = 0.5f;
    EXPECT_EQ(host.GetMotionBlurAmount(&v, 3.0f), 1);
    EXPECT_EQ(v, 0.5f);
    host.sourceTime = [](float t) { return 2.0f * t + 1.0f; };
    EXPECT_EQ(host.GetSourceTime(&v, 3.0f), 0);
    EXPECT_EQ(v, 7.0f);
    host.frameKinds[-2] = 3;
    // Times are rounded down to a frame, also below zero: -1.5 finds the entry at -2, where
    // truncation would look at -1. Likewise -0.5 belongs to frame -1, which has no entry and gives
    // 0.
    EXPECT_EQ(host.GetFrameKind(-1.5f), 3);
    EXPECT_EQ(host.GetFrameKind(-0.5f), 0);
    host.lastLayer = 1;
    EXPECT_EQ(host.GetLastLayer(), 1);
    EXPECT_EQ(host.GetFirstLayer(), 0);

    // Each track is listed as x0, y0, x1, y1, and the host splits the list into four arrays; so y1
    // of the second track is 8. The last argument is the set's overlay colour.
    host.AddTrackingSet(1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {10, 20, 30});
    host.AddTrackingSet(1, {});
    EXPECT_EQ(host.GetTrackingSetCount(1, 4.0f, 5.0f), 2);
    EXPECT_EQ(host.GetTrackingSetCount(0, 4.0f, 5.0f), 0);
    int count = -1;
    float *x0, *y0, *x1, *y1, *e0, *e1, *e2, *e3;
    ASSERT_EQ(host.GetTrackingSet(1, 0, 4.0f, 5.0f, &count, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(y1[1], 8.0f);
    ASSERT_EQ(host.GetTrackingSet(1, 1, 4.0f, 5.0f, &count, &e0, &e1, &e2, &e3), 0);
    EXPECT_EQ(count, 0);
    // An empty set still lends a valid pointer with a count of 0, and it has to be given back like
    // a full one.
    EXPECT_NE(e0, nullptr);
    EXPECT_EQ(host.GetTrackingSet(1, 2, 4.0f, 5.0f, &count, &e0, &e1, &e2, &e3), 5);
    // Returns the first set and leaves the empty one open on purpose, so the account must report
    // exactly one.
    host.ReleaseTrackingSet(x0, y0, x1, y1);
    EXPECT_NONFATAL_FAILURE(host.ExpectAllReleased(), "1 tracking sets not given back");
    unsigned char r, g, bl;
    host.GetOverlayColor(1, 0, 4.0f, &r, &g, &bl);
    EXPECT_EQ(g, 20);
    // Layer 0 has no tracking set, so the colour falls back to white.
    host.GetOverlayColor(0, 0, 4.0f, &r, &g, &bl);
    EXPECT_EQ(g, 255);
}

TEST(FakeRetimeHost, MovingSquareAndHostMemoryOutsideTheHooks)
{
    FakeMovingSquare scene;
    scene.width = 40;
    scene.height = 30;
    scene.left = 5;
    scene.top = 6;
    scene.size = 10;
    scene.dx = 3;
    scene.dy = 1;
    FakeRetimeHost host;
    // Installed before the host stores, lends or creates an image, so the zero count at the end
    // shows that host memory stays out of the library's allocation figures.
    CountingMemHooks hooks;
    host.AddMovingSquare(scene, 0, 2, kKXPixelU8, true, 0);
    host.AddMovingSquare(scene, 3, 3, kKXPixelFloat, false, 1);
    QNImage *f0 = nullptr, *f2 = nullptr, *m2 = nullptr, *f3 = nullptr;
    ASSERT_EQ(host.GetSourceFrame(&f0, 0), 0);
    ASSERT_EQ(host.GetSourceFrame(&f2, 2), 0);
    ASSERT_EQ(host.GetMatte(&m2, 2, 0), 0);
    ASSERT_EQ(host.GetSourceFrame(&f3, 3), 0);
    // the square moves rigidly: (x, y) at frame 0 is (x + 6, y + 2) at frame 2
    for (int y = 6; y < 16; ++y)
        for (int x = 5; x < 15; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(FakeRetimeHost::ComponentRGBA(f0, x, y, c),
                          FakeRetimeHost::ComponentRGBA(f2, x + 6, y + 2, c));
    // At frame 2 the square's corner is at (5 + 2 x 3, 6 + 2 x 1) = (11, 8), so the matte is full
    // there and zero one pixel to the left.
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(m2, 11, 8, 0), 255.0f);
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(m2, 10, 8, 0), 0.0f);
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(f2, 11, 8, 3), 255.0f);
    // Both positions lie inside the square, so the difference shows that it carries a pattern that
    // moves with it; on a flat colour the motion could not be seen.
    EXPECT_NE(FakeRetimeHost::ComponentRGBA(f2, 11, 8, 0), FakeRetimeHost::ComponentRGBA(f0, 11, 8, 0));
    EXPECT_EQ(f3->Depth(), 2);
    EXPECT_FLOAT_EQ(FakeRetimeHost::ComponentRGBA(f3, 3, 3, 1), scene.Value(3, 3, 1, 3.0f));
    host.ReleaseFrame(f0);
    host.ReleaseFrame(f2);
    host.ReleaseMatte(m2);
    host.ReleaseFrame(f3);
    QNImage* out = host.NewOutput(8, 4, kKXPixelU16);
    // A new output comes filled with the byte 0x5A, so pixels an engine leaves unwritten can be
    // recognised.
    EXPECT_EQ(FakeRetimeHost::ComponentRGBA(out, 0, 0, 0), (float)0x5A5A);
    EXPECT_EQ(hooks.Allocations(), 0);
    EXPECT_EQ(host.Fetches(FakeRetimeHost::kTrackFrame), 0);
    host.ExpectAllReleased();
}

}  // namespace fake_host_test
