// The stand-in host itself: the property store, frames, parameters and the suites' fault switches.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "tests/host/hostfixture.h"
#include "tests/support/tempfolder.h"

namespace testhost_test
{

using namespace testhost;

// The checks run in order on one property set: "n" is made by the first write, and each later
// status depends on the type and length it has by then.
TEST(TestHost, PropertyStoreIsTypedAndAnswersStatuses)
{
    PropertySet ps;
    OfxPropertySetHandle h = ps.Handle();
    const OfxPropertySuiteV1& s = kPropertySuite;
    EXPECT_EQ(s.propSetInt(h, "n", 2, 7), kOfxStatOK);  // grows to three values
    int dim = 0;
    EXPECT_EQ(s.propGetDimension(h, "n", &dim), kOfxStatOK);
    EXPECT_EQ(dim, 3);
    int v = -1;
    EXPECT_EQ(s.propGetInt(h, "n", 2, &v), kOfxStatOK);
    EXPECT_EQ(v, 7);
    // With three values, index 2 is the last one. Past the end of a known property is a bad index,
    // while a name that was not set is unknown, so a caller can tell the two apart.
    EXPECT_EQ(s.propGetInt(h, "n", 3, &v), kOfxStatErrBadIndex);
    EXPECT_EQ(s.propGetInt(h, "missing", 0, &v), kOfxStatErrUnknown);
    double d;
    // The first write fixed the type of "n" as int. Reading it as a double or writing a string to
    // it is refused, not converted.
    EXPECT_EQ(s.propGetDouble(h, "n", 0, &d), kOfxStatErrValue);
    EXPECT_EQ(s.propSetString(h, "n", 0, "x"), kOfxStatErrValue);
    // Writing past the end grows the property, but no index below 0 can be made valid.
    EXPECT_EQ(s.propSetInt(h, "n", -1, 1), kOfxStatErrBadIndex);
    const double four[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.propSetDoubleN(h, "r", 4, four), kOfxStatOK);
    double back[4];
    EXPECT_EQ(s.propGetDoubleN(h, "r", 4, back), kOfxStatOK);
    EXPECT_EQ(std::memcmp(back, four, sizeof four), 0);
    // The buffer holds four doubles, so a request for five must be refused, not partly filled past
    // the end.
    EXPECT_EQ(s.propGetDoubleN(h, "r", 5, back), kOfxStatErrBadIndex);
    EXPECT_EQ(s.propSetDouble(h, "r", 0, 9), kOfxStatOK);
    // Reset goes back to the values first given: element 0 was 1, became 9 and reads 1 again.
    EXPECT_EQ(s.propReset(h, "r"), kOfxStatOK);
    EXPECT_EQ(ps.GetDouble("r"), 1);
    auto gone = std::make_unique<PropertySet>();
    // Keeping the address in a volatile integer stops the compiler from tying the handle to the
    // deleted object. The suite must then know by itself that the handle is dead.
    volatile uintptr_t address = reinterpret_cast<uintptr_t>(gone->Handle());
    gone.reset();
    OfxPropertySetHandle dead = reinterpret_cast<OfxPropertySetHandle>(address);
    EXPECT_EQ(s.propSetInt(dead, "n", 0, 1), kOfxStatErrBadHandle);
}

TEST(TestHost, FramesWithPaddedAndNegativeRowBytes)
{
    for (bool negative : {false, true})
        for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
            // Five spare bytes a row make the row sizes 17, 29 and 53 for the three depths. All
            // are odd, so rows of shorts and floats cannot all be aligned.
            Frame f = Frame::Make(3, 4, depth, 4, 5, negative);
            EXPECT_EQ(std::abs((long)f.rowBytes), 3 * 4 * f.BytesPerComponent() + 5);
            f.Set(2, 3, 1, 0.5f);
            f.Set(0, 0, 3, 1.0f);
            // A byte cannot hold 0.5 exactly: 127.5 is stored as 128 and read back as about 0.502,
            // within one code.
            EXPECT_NEAR(f.Get(2, 3, 1), 0.5f, 1.0f / 255);
            EXPECT_EQ(f.Get(0, 0, 3), 1.0f);
            // row 0 at the data pointer; every row inside the buffer
            EXPECT_GE(f.Row(3), f.buffer.data());
            // Row 3 must have room for its three pixels. With the check above, this covers both
            // directions, since row 3 is the last in memory for one and the first for the other.
            EXPECT_LE(f.Row(3) + 3 * f.PixelBytes(), f.buffer.data() + f.buffer.size());
            EXPECT_EQ(negative, f.Row(1) < f.Row(0));
        }
}

// Stored codes round half away from zero (as lround), clamp to 0..1 and read NaN as 0: every
// half-way point of both integer depths and its float neighbours.
TEST(TestHost, FrameCodesRoundHalfAwayFromZero)
{
    for (Depth depth : {Depth::Byte, Depth::Short}) {
        Frame f = Frame::Make(1, 1, depth, 4);
        const float full = depth == Depth::Byte ? 255.0f : 65535.0f;
        // Writes a value through Set and turns what Get returns back into the integer code, so the
        // tests compare whole codes and not fractions.
        auto stored = [&](float v) {
            f.Set(0, 0, 0, v);
            return std::lround(f.Get(0, 0, 0) * full);
        };
        // Bytes are tried at each code from 0 to 254. Shorts step by 97, which gives 676 codes
        // spread over the range and keeps the test quick.
        for (int k = 0; k < (int)full; k += depth == Depth::Byte ? 1 : 97)
            for (float v : {(k + 0.5f) / full, std::nextafter((k + 0.5f) / full, 0.0f),
                            std::nextafter((k + 0.5f) / full, 1.0f), k / full}) {
                const float clamped = v > 1 ? 1 : v;
                // The expected code comes from the same float product and not from k, because k +
                // 0.5 over the full scale is seldom exact in a float.
                ASSERT_EQ(stored(v), std::lround(clamped * full)) << v;
            }
        EXPECT_EQ(stored(-0.3f), 0);
        EXPECT_EQ(stored(1.7f), (long)full);
        EXPECT_EQ(stored(std::nanf("")), 0);
    }
}

// Whole rows store and read the codes Set and Get do, on padded rows running either way.
TEST(TestHost, RowsAsTheirComponents)
{
    for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float})
        for (int channels : {4, 1}) {
            // Both frames start as equal copies, so the final comparison covers the padding too:
            // writing a row must leave those bytes alone. The one-channel frames run backwards in
            // memory, the four-channel ones forwards.
            Frame rows = Frame::Make(6, 3, depth, channels, 3, channels == 1), single = rows;
            std::vector<float> values((size_t)6 * channels), back(values.size());
            for (int y = 0; y < 3; ++y) {
                for (size_t i = 0; i < values.size(); ++i) {
                    // The values start at -0.2 and, with four channels, reach about 4.18 at i =
                    // 23, y = 2, so both ends of the clamping are met.
                    values[i] = (float)(i * 3 + (size_t)y) * 0.0617f - 0.2f;
                    single.Set((int)i / channels, y, (int)i % channels, values[i]);
                }
                // Component 1 is channel 1 of pixel 0 with four channels, but pixel 1 with one
                // channel; the division and remainder below find it in either case.
                values[1] = std::nanf("");
                single.Set(1 / channels, y, 1 % channels, values[1]);
                rows.SetRow(y, values.data());
                rows.GetRow(y, back.data());
                for (size_t i = 0; i < values.size(); ++i) {
                    const float one = rows.Get((int)i / channels, y, (int)i % channels);
                    // The bits are compared because a NaN is not equal to itself.
                    EXPECT_EQ(std::memcmp(&back[i], &one, 4), 0) << i;  // a stored NaN too
                }
            }
            EXPECT_EQ(rows.buffer, single.buffer) << DepthName(depth) << " " << channels;
        }
}

// A clip format without pixels still gives the plug-in a whole zeroed frame of its shape.
TEST(TestHost, FormatWithoutPixelsMakesZeroedFrames)
{
    hosttest::Session s(hosttest::Vorlane3());
    const Frame format = Frame::Describe(5, 3, Depth::Short, 4);
    EXPECT_EQ(format.Data(), nullptr);
    s.instance->SetClipFrames(kOfxImageEffectOutputClipName, 0, 4, format);
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle image = nullptr;
    ASSERT_EQ(kEffectSuite.clipGetHandle(s.instance->Handle(), kOfxImageEffectOutputClipName, &clip, nullptr),
              kOfxStatOK);
    ASSERT_EQ(kEffectSuite.clipGetImage(clip, 2, nullptr, &image), kOfxStatOK);
    // Unlike indexing, at() adds no frame, so it fails if the fetch did not leave one at time 2.
    const Frame& made = s.instance->FindClip(kOfxImageEffectOutputClipName)->frames.at(2);
    EXPECT_EQ(made.buffer, Frame::Make(5, 3, Depth::Short, 4).buffer);
    // Five pixels of four 2-byte channels make 40 bytes, without padding.
    EXPECT_EQ(made.rowBytes, 5 * 8);
    void* data = nullptr;
    EXPECT_EQ(kPropertySuite.propGetPointer(image, kOfxImagePropData, 0, &data), kOfxStatOK);
    // The plug-in is given the frame's own pixels and not a copy, so what it writes lands in the
    // clip.
    EXPECT_EQ(data, made.Data());
    EXPECT_EQ(kEffectSuite.clipReleaseImage(image), kOfxStatOK);
}

// A frame the host cannot make for want of memory is an answer to the plug-in, never an exception
// through its code (which would end the program).
TEST(TestHost, AFrameWithoutMemoryIsAnAnswer)
{
    hosttest::Session s(hosttest::Vorlane3());
    s.instance->SetClipFrames("Source", 0, 4);
    Clip* source = s.instance->FindClip("Source");
    // With no stored frames and none made automatically, the fetch has to go to makeFrame, which
    // throws.
    source->autoFrames = false;
    source->frames.clear();
    source->makeFrame = [](double, Frame*) -> bool { throw std::bad_alloc(); };
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle image = nullptr;
    ASSERT_EQ(kEffectSuite.clipGetHandle(s.instance->Handle(), "Source", &clip, nullptr), kOfxStatOK);
    EXPECT_EQ(kEffectSuite.clipGetImage(clip, 2, nullptr, &image), kOfxStatErrMemory);
    // Any other exception becomes a general failure, so lack of memory keeps its own status.
    source->makeFrame = [](double, Frame*) -> bool { throw std::runtime_error("other"); };
    EXPECT_EQ(kEffectSuite.clipGetImage(clip, 2, nullptr, &image), kOfxStatFailed);
    // A failed fetch is not counted, as the plug-in got no image to release.
    EXPECT_EQ(s.host.imagesFetched.load(), 0);
}

TEST(TestHost, ParametersConstantOrKeyed)
{
    Param p;
    p.type = kOfxParamTypeDouble;
    p.value = {2};
    EXPECT_EQ(p.ValueAt(50), (std::vector<double>{2}));
    p.keys[10] = {0};
    p.keys[20] = {10};
    // Once there are keys, the constant 2 no longer counts. Before the first key and after the
    // last the nearest key holds; between them the value is linear, so time 15 gives 0 + 10 * 5 /
    // 10 = 5.
    EXPECT_EQ(p.ValueAt(5), (std::vector<double>{0}));
    EXPECT_EQ(p.ValueAt(15), (std::vector<double>{5}));
    EXPECT_EQ(p.ValueAt(25), (std::vector<double>{10}));
    p.type = kOfxParamTypeChoice;
    EXPECT_EQ(p.ValueAt(15), (std::vector<double>{0}));  // choices step
}

TEST(TestHost, SuitesCountAndFail)
{
    HostOptions o;
    // Two allocations succeed and the third fails; likewise one abort poll answers 0 and the next
    // answers 1.
    o.failAllocAfter = 2;
    o.abortAfterPolls = 1;
    Host host(o);
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    EXPECT_EQ(kMemorySuite.memoryAlloc(nullptr, 16, &a), kOfxStatOK);
    EXPECT_EQ(kMemorySuite.memoryAlloc(nullptr, 16, &b), kOfxStatOK);
    EXPECT_EQ(kMemorySuite.memoryAlloc(nullptr, 16, &c), kOfxStatErrMemory);
    EXPECT_EQ(kMemorySuite.memoryFree(a), kOfxStatOK);
    EXPECT_EQ(kMemorySuite.memoryFree(a), kOfxStatErrBadHandle);  // twice
    EXPECT_EQ(kMemorySuite.memoryFree(b), kOfxStatOK);
    // The refused allocation and the second free of the same block are left out of the counts, so
    // equal counts mean that nothing is still held.
    EXPECT_EQ(host.blocksAllocated.load(), 2);
    EXPECT_EQ(host.blocksFreed.load(), 2);
    EXPECT_EQ(kEffectSuite.abort(nullptr), 0);
    EXPECT_EQ(kEffectSuite.abort(nullptr), 1);

    // The callback is a plain function pointer and can capture nothing, hence the static. It is
    // cleared by hand because it outlives one run of the test.
    static std::atomic<unsigned> seen;
    seen = 0;
    // Thread i sets bit i, and a thread told the right total sets 0x100. Five threads give 0x1F,
    // and together 0x11F; a skipped index would leave its bit clear.
    kMultiThreadSuite.multiThread([](unsigned i, unsigned n, void*) { seen |= 1u << i | (n == 5 ? 0x100u : 0u); },
                                  5, nullptr);
    EXPECT_EQ(seen.load(), 0x11Fu);
    EXPECT_NE(host.LogLines().size(), 0u);
}

TEST(TestHost, BundleOpeningExplainsFailures)
{
    Bundle b;
    std::string error;
    EXPECT_FALSE(b.Open("/nonexistent/Thing.ofx.bundle", &error));
    EXPECT_NE(error.find("no such plug-in bundle or file"), std::string::npos);
    // This path must exist and be an ordinary file, and the next one a folder, to get past the
    // first error to their own messages.
    EXPECT_FALSE(b.Open("/etc/hostname", &error));
    EXPECT_NE(error.find("not an OpenFX plug-in"), std::string::npos);
    EXPECT_FALSE(b.Open("/tmp", &error));
    EXPECT_NE(error.find("not an OpenFX bundle"), std::string::npos);
    // The same object opens a good bundle after three failures, so a failed Open must leave it
    // usable.
    EXPECT_TRUE(b.Open(VORLANE3_BUNDLE, &error)) << error;
    EXPECT_EQ(b.Count(), 1);
}

// A folder of the user's may be named like the loader's own words ("$ORIGIN", "$LIB",
// "$PLATFORM"), which it would read in place of the folder's name: each bundle there loads, as
// itself.
TEST(TestHost, BundlesInFoldersNamedLikeTheLoadersWordsLoad)
{
    TempFolder folder;
    std::vector<std::unique_ptr<Bundle>> loaded;  // all at once: none taken for another
    for (const char* name : {"$ORIGIN", "${LIB}", "a$PLATFORM"})
        for (const char* bundle : {VORLANE3_BUNDLE, VECTORS_BUNDLE}) {
            // The base name keeps its leading slash, so it can be appended to the folder as it is.
            const std::string dir = folder / name, base = std::string(bundle).substr(std::string(bundle).rfind('/'));
            SCOPED_TRACE(dir + base);
            // The result is not checked: for the second bundle the folder is already there and the
            // call simply fails.
            mkdir(dir.c_str(), 0755);
            ASSERT_EQ(symlink(bundle, (dir + base).c_str()), 0);
            loaded.push_back(std::make_unique<Bundle>());
            std::string error;
            ASSERT_TRUE(loaded.back()->Open(dir + base, &error)) << error;
            ASSERT_EQ(loaded.back()->Count(), 1);
            // Opened by its ordinary path, the bundle gives the identifier to expect, which shows
            // that the link did not load the other one.
            Bundle plain;
            ASSERT_TRUE(plain.Open(bundle, &error)) << error;
            EXPECT_STREQ(loaded.back()->Plugin(0)->pluginIdentifier, plain.Plugin(0)->pluginIdentifier);
        }
}

}  // namespace testhost_test
