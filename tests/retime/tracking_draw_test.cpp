// The retiming engine's tracking sets drawn and marked.
#include <gtest/gtest.h>

#include "tests/support/bare_retime_engine.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"

namespace tracking_draw_test
{

namespace {

// The handle points at the pixels of the image, so what is drawn through the handle can be read
// back from the image. The image is declared first and is therefore destroyed last, after the
// handle that refers to it.
struct Canvas {
    Canvas(int w, int h, int type = kKXPixelU8, int channels = 4) : image(w, h, channels, type, 0)
    {
        FillImage(image, [](int, int, int) { return 0.0f; });
        handle.Allocate();
        if (channels == 4)
            handle.SetImageRGBA(image.data, w, h, image.rowBytes, 1, type);
        else
            handle.SetImage3Channel(image.data, w, h, image.rowBytes, 1, type);
    }
    // Reads alpha, which starts at 0, so it works for any drawing colour but needs a four-channel
    // canvas.
    bool Drawn(int x, int y) const { return GetComponent(image, x, y, 3) != 0; }
    KXImage image;
    QNImage handle;
};

// Goes through the raw bytes, so it also serves the three-channel canvas that Drawn cannot read.
bool AllZero(const KXImage& img)
{
    for (uint8_t b : ImageBytes(img))
        if (b != 0) return false;
    return true;
}

using BareEngine = BareRetimeEngine;

// A host that never names a colour: the drawing keeps its own.
struct SilentColourHost : FakeRetimeHost {
    // Writing nothing leaves the caller's three colour values as they were preset, which makes the
    // engine's starting colour visible.
    void GetOverlayColor(int, int, float, unsigned char*, unsigned char*, unsigned char*) override {}
};

}  // namespace

TEST(TrackingDraw, LayersInEitherOrderHighestFirst)
{
    for (auto layers : {std::pair<int, int>{1, 3}, {3, 1}}) {
        FakeRetimeHost host;
        Canvas canvas(16, 16);
        EXPECT_EQ(host.DrawTrackingSets(&canvas.handle, layers.first, layers.second, 4.5f, 1.0f), 0);
        // Both ends of the layer range count: 1 to 3 asks for three layers, whichever end is given
        // first.
        ASSERT_EQ(host.trackingCountQueries.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(host.trackingCountQueries[i][0], 3 - i);
            // The single 4.5 is sent as both values of the count query, where MarkTrackingPoints
            // sends two separate ones.
            EXPECT_EQ(host.trackingCountQueries[i][1], 4.5f);
            EXPECT_EQ(host.trackingCountQueries[i][2], 4.5f);
        }
        EXPECT_TRUE(AllZero(canvas.image));
    }
}

TEST(TrackingDraw, DefaultEngineDrawsNothing)
{
    BareEngine bare;
    Canvas canvas(16, 16);
    EXPECT_EQ(bare.DrawTrackingSets(&canvas.handle, 0, 9, 1, 1.0f), 0);
    bare.MarkTrackingPoints(&canvas.image, 0, 1, 2);
    EXPECT_TRUE(AllZero(canvas.image));
}

TEST(TrackingDraw, CrossDotAndPolyline)
{
    const float w = 2.0f;
    {
        FakeRetimeHost host;
        host.AddTrackingSet(0, {{16, 16, 0, 0}}, {0, 255, 0});
        Canvas c(32, 32);
        ASSERT_EQ(host.DrawTrackingSets(&c.handle, 0, 0, 0, w), 0);
        // With w = 2 the arms are 6 long and span 10 to 22, so x = 25 below lies outside.
        EXPECT_TRUE(c.Drawn(16 + 6, 16));  // arms of 3w
        EXPECT_TRUE(c.Drawn(16 - 6, 16));
        EXPECT_TRUE(c.Drawn(16, 16 + 6));
        EXPECT_FALSE(c.Drawn(16 + 9, 16));
        EXPECT_FALSE(c.Drawn(20, 20));  // between the arms
        // Column 12 is on the left arm, away from the centre; the set's green must arrive in
        // channel 1 with red left at 0.
        EXPECT_EQ(GetComponent(c.image, 12, 16, 1), 255);
        EXPECT_EQ(GetComponent(c.image, 12, 16, 0), 0);
        host.ExpectAllReleased();
    }
    // two points nearer than 0.01: a dot of width 4w reaches 2 pixels out with w = 1; two points
    // 0.01 apart are a segment 1.5 wide, which does not
    for (float apart : {0.005f, 0.01f}) {
        FakeRetimeHost host;
        // In float, 16 + 0.01 rounds to about 16.0100002, so the second pair is not nearer than
        // 0.01 and becomes a segment.
        host.AddTrackingSet(0, {{16, 16, 0, 0}, {16 + apart, 16, 0, 0}});
        Canvas c(32, 32);
        ASSERT_EQ(host.DrawTrackingSets(&c.handle, 0, 0, 0, 1.0f), 0);
        EXPECT_TRUE(c.Drawn(16, 16));
        // The dot is 4 wide and reaches from 14 to 18; the segment reaches 0.75 to either side of
        // row and column 16.
        EXPECT_EQ(c.Drawn(18, 16), apart < 0.01f) << apart;
    }
    {
        FakeRetimeHost host;
        host.AddTrackingSet(2, {{4, 4, 0, 0}, {26, 4, 0, 0}, {26, 26, 0, 0}});
        Canvas c(32, 32, kKXPixelFloat);
        ASSERT_EQ(host.DrawTrackingSets(&c.handle, 2, 2, 0, 1.0f), 0);
        EXPECT_TRUE(c.Drawn(15, 4));
        EXPECT_TRUE(c.Drawn(26, 15));
        // This point lies on the straight line from the last point back to the first, so it shows
        // that the path is neither closed nor filled.
        EXPECT_FALSE(c.Drawn(15, 15));
        EXPECT_EQ(GetComponent(c.image, 15, 4, 0), 1.0f);  // the fake's default colour: white
    }
}

TEST(TrackingDraw, ColourStartsRedAndErrorsStopAtOnce)
{
    SilentColourHost host;
    host.AddTrackingSet(0, {{8, 8, 0, 0}});
    Canvas c(16, 16, kKXPixelU16);
    ASSERT_EQ(host.DrawTrackingSets(&c.handle, 0, 0, 0, 1.0f), 0);
    // The 8-bit red is widened by 256, giving 255 x 256 = 65280 and not 65535.
    EXPECT_EQ(GetComponent(c.image, 8, 8, 0), 65280);
    EXPECT_EQ(GetComponent(c.image, 8, 8, 1), 0);

    FakeRetimeHost failing;
    failing.AddTrackingSet(0, {{8, 8, 0, 0}});
    failing.AddTrackingSet(0, {{9, 9, 0, 0}});
    failing.trackingSetAnswer = 7;
    EXPECT_EQ(failing.DrawTrackingSets(&c.handle, 0, 1, 0, 1.0f), 7);
    // Layer 1 is visited first but has no sets. The first set of layer 0 then fails, and the
    // second is not asked for.
    EXPECT_EQ(failing.trackingSetQueries.size(), 1u);
    failing.ExpectAllReleased();
}

TEST(TrackingDraw, ImagesThatCannotBeDrawnInto)
{
    FakeRetimeHost host;
    host.AddTrackingSet(0, {{8, 8, 0, 0}});
    Canvas three(16, 16, kKXPixelU8, 3);
    QNImage empty;
    // Allocated but given no pixels, a different case from the null handle.
    empty.Allocate();
    // An image that cannot be drawn into is skipped with result 0, not reported as an error.
    EXPECT_EQ(host.DrawTrackingSets(nullptr, 0, 0, 0, 1.0f), 0);
    EXPECT_EQ(host.DrawTrackingSets(&empty, 0, 0, 0, 1.0f), 0);
    EXPECT_EQ(host.DrawTrackingSets(&three.handle, 0, 0, 0, 1.0f), 0);
    EXPECT_TRUE(AllZero(three.image));
    host.ExpectAllReleased();
}

TEST(TrackingDraw, MarkTrackingPoints)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        FakeRetimeHost host;
        // start points on the right border and just past it; end points inside and outside
        host.AddTrackingSet(1, {{9, 2, 3.7f, 4.2f}, {9.001f, 5, -0.001f, 1}});
        // The border test comes before the fraction is cut off: 7.5 would become row 7 and -0.001
        // column 0, both inside, yet neither point is marked. Points that pass are cut down, so
        // (3.7, 4.2) marks (3, 4).
        host.AddTrackingSet(1, {{0, 7, 4, 6.5f}, {2, 7.5f, 2, 2}});  // y 7.5 is past the last row
        KXImage img(10, 8, 4, type, 0);
        // Green starts at 7 while red and alpha start at 0, so a marker that wrote green as well
        // would show.
        FillImage(img, [](int, int, int c) { return c == 1 ? 7.0f : 0.0f; });
        host.MarkTrackingPoints(&img, 1, 3, 4);
        EXPECT_EQ(host.trackingCountQueries.at(0)[1], 3.0f);
        EXPECT_EQ(host.trackingCountQueries.at(0)[2], 4.0f);
        // Marks use the full 65535 for 16 bits, unlike the 65280 that drawing gives.
        const float full = type == kKXPixelU8 ? 255 : (type == kKXPixelU16 ? 65535 : 1);
        int marked = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                if (GetComponent(img, x, y, 0) != 0) {
                    ++marked;
                    EXPECT_EQ(GetComponent(img, x, y, 0), full);
                    EXPECT_EQ(GetComponent(img, x, y, 3), full);
                    EXPECT_EQ(GetComponent(img, x, y, 1), 7.0f);  // green stays
                }
        EXPECT_EQ(marked, 5) << type;  // (9, 2), (3, 4), (0, 7), (4, 6), (2, 2)
        EXPECT_NE(GetComponent(img, 9, 2, 0), 0);
        EXPECT_NE(GetComponent(img, 3, 4, 0), 0);
        EXPECT_NE(GetComponent(img, 4, 6, 0), 0);
        // The start point (9.001, 5) would land here if it were cut down before the border test.
        EXPECT_EQ(GetComponent(img, 9, 5, 0), 0);
        host.ExpectAllReleased();
    }

    FakeRetimeHost failing;
    failing.AddTrackingSet(0, {{1, 1, 1, 1}});
    failing.trackingSetAnswer = 5;
    KXImage img(4, 4, 4, kKXPixelU8, 0);
    // A failed query is thrown here, whereas DrawTrackingSets returns it as its result. The sets
    // must be released on this path too.
    EXPECT_THROW(failing.MarkTrackingPoints(&img, 0, 0, 1), KXErr);
    failing.ExpectAllReleased();
}

}  // namespace tracking_draw_test
