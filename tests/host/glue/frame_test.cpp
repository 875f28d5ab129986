// Host frames as the shared host functions take them: what a frame's description must hold
// before any of its pixels is touched.
#include <gtest/gtest.h>

#include "ofx/host/qnofxframe.h"
#include "testhost/host.h"

namespace frame_test
{

namespace {

// The shared host functions loaded into a stand-in host, with an instance whose "Source" clip
// holds `frame` at every time.
struct FrameHost {
    explicit FrameHost(const testhost::Frame& frame)
    {
        setHost(&host.record);
        QNLoadAction();
        OfxPropertySetHandle props = nullptr;
        testhost::kEffectSuite.clipDefine(host.ContextDescriptor(kOfxImageEffectContextGeneral)->Handle(), "Source",
                                          &props);
        instance = host.CreateInstance(kOfxImageEffectContextGeneral);
        instance->SetClipFrames("Source", 0, 4, frame);
    }
    ~FrameHost()
    {
        instance.reset();
        onUnLoad();
        setHost(nullptr);
    }
    testhost::Host host;
    std::unique_ptr<testhost::Effect> instance;
};

}  // namespace

TEST(GlueFrame, RowsAndDataOffTheComponentBoundaryAreRefusedUnread)
{
    using testhost::Depth;
    struct Case {
        const char* what;
        Depth depth;
        int padBytes;
        bool negativeRows;
        int dataOffset;
        bool usable;
    } cases[] = {
        {"16-bit, odd row padding", Depth::Short, 1, false, 0, false},
        {"16-bit, odd row padding, rows downwards", Depth::Short, 3, true, 0, false},
        {"16-bit, data at an odd address", Depth::Short, 0, false, 1, false},
        {"float, row padding of 2", Depth::Float, 2, false, 0, false},
        {"float, row padding of 1, rows downwards", Depth::Float, 1, true, 0, false},
        {"float, data 2 bytes in", Depth::Float, 0, false, 2, false},
        {"16-bit, row padding of 2", Depth::Short, 2, true, 0, true},
        {"float, row padding of 4, data 4 bytes in", Depth::Float, 4, false, 4, true},
        {"8-bit, odd row padding and address", Depth::Byte, 3, false, 1, true},
    };
    for (const Case& c : cases) {
        FrameHost h(testhost::Frame::Make(10, 6, c.depth, 4, c.padBytes, c.negativeRows, c.dataOffset));
        QNHostFrame frame;
        EXPECT_EQ(frame.Fetch(h.instance->Handle(), "Source", 1), c.usable) << c.what;
        EXPECT_TRUE(frame.HostHadImage()) << c.what;
        EXPECT_EQ(frame.Held(), c.usable) << c.what;
        // a refused frame is given back at once and wraps no pixels
        EXPECT_EQ(QNImage::ImageOf(&frame.handle) != nullptr, c.usable) << c.what;
        EXPECT_EQ(h.host.imagesReleased.load(), c.usable ? 0 : 1) << c.what;
        frame.Release();
        EXPECT_EQ(h.host.imagesFetched.load(), h.host.imagesReleased.load()) << c.what;
    }
}

}  // namespace frame_test
