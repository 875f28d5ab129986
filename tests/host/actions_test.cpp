// Region, time-domain, clip-preference, frames-needed, identity and instance actions.
#include <cmath>

#include "tests/host/hostfixture.h"

namespace actions_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;
using testhost::HostOptions;
using testhost::PropertySet;
using Doubles = std::vector<double>;

namespace {
// Runs the action with empty inputs and returns the range it wrote. The status is checked with
// EXPECT because gtest's ASSERT macros need a function returning void, so after a failure the
// caller still compares whatever was set.
Doubles TimeDomain(Session& s)
{
    PropertySet in, out;
    EXPECT_EQ(s.Act(kOfxImageEffectActionGetTimeDomain, in, out), kOfxStatOK);
    return out.GetDoubles(kOfxImageEffectPropFrameRange);
}
HostOptions Named(const char* name)
{
    HostOptions o;
    o.name = name;
    return o;
}
// Both ends of the domain take this value when the ranges do not overlap. It is the lowest 32-bit
// int, which a double holds exactly, so comparing with equality works.
const double kNone = -2147483648.0;
}  // namespace

TEST(TimeDomain, SourceIntersectedWithConnectedAltTrack)
{
    struct Case {
        const char* host;
        Doubles source, alt;  // alt empty: not connected
        Doubles expected;
    };
    // The domain runs from the later start to the earlier end: {1, 100} with {50, 200} gives {50,
    // 100}. With {150, 200} the start would pass the end, 150 against 100, so both ends become
    // kNone. The Fusion rows lose the fraction, 99.5 to 99 and 50.7 to 50, while the other host
    // keeps 99.5.
    const Case cases[] = {
        {testhost::kOtherName, {1, 100}, {}, {1, 100}},
        {testhost::kOtherName, {1, 100}, {50, 200}, {50, 100}},
        {testhost::kOtherName, {1, 100}, {150, 200}, {kNone, kNone}},
        {testhost::kOtherName, {120, 130}, {1, 100}, {kNone, kNone}},
        {testhost::kOtherName, {1, 99.5}, {}, {1, 99.5}},
        {testhost::kFusionName, {1, 99.5}, {}, {1, 99}},
        {"com.eyeonline.FusionStudio", {1, 99.5}, {10, 50.7}, {10, 50}},
    };
    for (const Case& c : cases) {
        Session s(Vorlane3(), Named(c.host));
        s.instance->SetClipFrames("Source", c.source[0], c.source[1]);
        // An empty alt must skip this call, both to leave the clip unconnected and because alt[0]
        // would read past an empty vector.
        if (!c.alt.empty()) s.instance->SetClipFrames("Alt Track Src", c.alt[0], c.alt[1]);
        EXPECT_EQ(TimeDomain(s), c.expected) << c.host << " " << c.source[1];
    }
}

TEST(TimeDomain, FilterContextHasNoAltTrackClip)
{
    Session s(Vorlane3(), HostOptions(), kOfxImageEffectContextFilter);
    s.instance->SetClipFrames("Source", 3, 30);
    EXPECT_EQ(TimeDomain(s), (Doubles{3, 30}));
    // frames needed still names all three inputs
    PropertySet in, out;
    // menuTrackFrame is left at its default of 0, the previous frame, so time 10 asks for 9 to 10.
    // The range is reported under the FG Matte name although the filter context describes no such
    // clip.
    in.SetDouble(kOfxPropTime, 10);
    ASSERT_EQ(s.Act(kOfxImageEffectActionGetFramesNeeded, in, out), kOfxStatOK);
    EXPECT_EQ(out.GetDoubles("OfxImageClipPropFrameRange_FG Matte"), (Doubles{9, 10}));
}

TEST(TimeDomain, VectorsUseTheMotionVectorRangeAlone)
{
    // Even under the Fusion name the end stays 40.5, so the rounding down seen with Vorlane3 does
    // not happen here. Source ends at 10 and would cut the range short if it took part.
    Session s(Vectors(), Named(testhost::kFusionName));
    s.instance->SetClipFrames("Source", 1, 10);
    s.instance->SetClipFrames("Motion Vectors", 1, 40.5);
    EXPECT_EQ(TimeDomain(s), (Doubles{1, 40.5}));
}

TEST(FramesNeeded, NeighbourInTheTrackingDirectionClampedToTheDomain)
{
    struct Case {
        int track;
        double first, last, t;
        Doubles expected;
    };
    // The pair is the current frame and its neighbour in ascending order: at t 4 track 0 gives {3,
    // 4} and track 1 gives {4, 5}, as does the out-of-range 7. At the edge of the domain the
    // neighbour flips inwards: track 0 at 1 takes 2, track 1 at 100 takes 99. A one-frame domain
    // yields {5, 5}, and a time outside the domain collapses to the nearest end, 120 to {100,
    // 100}.
    const Case cases[] = {
        {0, 1, 100, 1, {1, 2}},   {0, 1, 100, 4, {3, 4}},     {0, 1, 100, 100, {99, 100}},
        {1, 1, 100, 100, {99, 100}}, {1, 1, 100, 4, {4, 5}},  {1, 1, 100, 1, {1, 2}},
        {0, 5, 5, 5, {5, 5}},     {1, 5, 5, 5, {5, 5}},       {7, 1, 100, 4, {4, 5}},
        {0, 1, 100, 0, {1, 1}},   {1, 1, 100, 120, {100, 100}},
    };
    for (const Case& c : cases) {
        Session s(Vorlane3());
        s.instance->SetClipFrames("Source", c.first, c.last);
        s.instance->SetParam("menuTrackFrame", {(double)c.track});
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, c.t);
        ASSERT_EQ(s.Act(kOfxImageEffectActionGetFramesNeeded, in, out), kOfxStatOK);
        for (const char* clip : {"Source", "Alt Track Src", "FG Matte"})
            EXPECT_EQ(out.GetDoubles(std::string("OfxImageClipPropFrameRange_") + clip), c.expected)
                << "track " << c.track << " t " << c.t << " " << clip;
    }
}

TEST(FramesNeeded, VectorsNeedOnlyTheCurrentFrame)
{
    Session s(Vectors());
    s.instance->SetClipFrames("Source", 1, 100);
    s.instance->SetClipFrames("Motion Vectors", 1, 100);
    PropertySet in, out;
    // A fractional time must come back unchanged at both ends, with no rounding and no neighbour
    // added.
    in.SetDouble(kOfxPropTime, 12.5);
    ASSERT_EQ(s.Act(kOfxImageEffectActionGetFramesNeeded, in, out), kOfxStatOK);
    EXPECT_EQ(out.GetDoubles("OfxImageClipPropFrameRange_Source"), (Doubles{12.5, 12.5}));
    EXPECT_EQ(out.GetDoubles("OfxImageClipPropFrameRange_Motion Vectors"), (Doubles{12.5, 12.5}));
}

TEST(Regions, DefinitionIsTheSourceRegion)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        Session s(plugin);
        testhost::Clip* src = s.instance->FindClip("Source");
        src->haveRoD = true;
        src->rod = {-3, 2, 50, 40.5};
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, 3);
        ASSERT_EQ(s.Act(kOfxImageEffectActionGetRegionOfDefinition, in, out), kOfxStatOK);
        EXPECT_EQ(out.GetDoubles(kOfxImageEffectPropRegionOfDefinition), (Doubles{-3, 2, 50, 40.5}));
        // a Source the host cannot describe leaves the answer to the host
        src->rodStatus = kOfxStatFailed;
        // A fresh set is needed because out still holds the region from the first call, which
        // would make the Has check below fail.
        PropertySet out2;
        EXPECT_EQ(s.Act(kOfxImageEffectActionGetRegionOfDefinition, in, out2), kOfxStatReplyDefault);
        EXPECT_FALSE(out2.Has(kOfxImageEffectPropRegionOfDefinition));
    }
}

TEST(Regions, InterestPassesTheRequestToConnectedInputs)
{
    struct Case {
        OfxPlugin* plugin;
        const char* context;
        std::vector<std::string> connect;
        std::vector<std::string> expected;
    };
    // Vorlane3 asks for Source plus whichever optional inputs are connected and does not name its
    // Output. Vectors names both inputs and also Output, with nothing connected by the row.
    const Case cases[] = {
        {Vorlane3(), kOfxImageEffectContextFilter, {}, {"Source"}},
        {Vorlane3(), kOfxImageEffectContextGeneral, {}, {"Source"}},
        {Vorlane3(), kOfxImageEffectContextGeneral, {"FG Matte"}, {"FG Matte", "Source"}},
        {Vorlane3(), kOfxImageEffectContextGeneral, {"FG Matte", "Alt Track Src"},
         {"Alt Track Src", "FG Matte", "Source"}},
        {Vectors(), kOfxImageEffectContextGeneral, {}, {"Motion Vectors", "Output", "Source"}},
    };
    for (const Case& c : cases) {
        Session s(c.plugin, HostOptions(), c.context);
        for (auto& clip : c.connect) s.instance->SetConnected(clip, true);
        PropertySet in, out;
        in.SetDoubles(kOfxImageEffectPropRegionOfInterest, {1, 2, 30, 40});
        ASSERT_EQ(s.Act(kOfxImageEffectActionGetRegionsOfInterest, in, out), kOfxStatOK);
        std::vector<std::string> set;
        // Every property written is taken as a region, so a stray one fails on its rectangle or in
        // the final comparison of names. Cutting off the prefix relies on each name being at least
        // that long, as substr throws when the start lies past the end.
        for (auto& name : out.Names()) {
            EXPECT_EQ(out.GetDoubles(name), (Doubles{1, 2, 30, 40})) << name;
            set.push_back(name.substr(std::string("OfxImageClipPropRoI_").size()));
        }
        EXPECT_EQ(set, c.expected) << c.context;
    }
}

TEST(ClipPreferences, OutputIsAlwaysRGBAAtTheSourceDepth)
{
    struct Case {
        Depth depth;
        int channels;
        int multipleDepths;
        const char* expectedDepth;  // null: not set
    };
    // A one-channel Short source still expects RGBA output at Short depth. In the last row the
    // host does not support several clip depths, and the output depth must then be left unset.
    const Case cases[] = {
        {Depth::Byte, 4, 1, kOfxBitDepthByte},   {Depth::Short, 4, 1, kOfxBitDepthShort},
        {Depth::Float, 4, 1, kOfxBitDepthFloat}, {Depth::Short, 1, 1, kOfxBitDepthShort},
        {Depth::Byte, 4, 0, nullptr},
    };
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()})
        for (const Case& c : cases) {
            HostOptions o;
            o.multipleClipDepths = c.multipleDepths;
            Session s(plugin, o);
            s.instance->SetClipFrames("Source", 1, 10, Frame::Make(4, 4, c.depth, c.channels));
            PropertySet in, out;
            ASSERT_EQ(s.Act(kOfxImageEffectActionGetClipPreferences, in, out), kOfxStatOK);
            EXPECT_EQ(out.GetString("OfxImageClipPropComponents_Output"), kOfxImageComponentRGBA);
            EXPECT_EQ(out.Has("OfxImageClipPropDepth_Output"), c.expectedDepth != nullptr);
            if (c.expectedDepth) {
                EXPECT_EQ(out.GetString("OfxImageClipPropDepth_Output"), c.expectedDepth);
            }
            EXPECT_EQ(out.GetString(kOfxImageClipPropFieldExtraction), kOfxImageFieldBoth);
            // Vectors must answer 1 here too, although its descriptor sets the same property to 0.
            EXPECT_EQ(out.GetInt(kOfxImageEffectPropTemporalClipAccess), 1);
        }
}

TEST(ClipPreferences, UnknownSourceDepthAsksForFloat)
{
    Session s(Vorlane3());
    s.instance->FindClip("Source")->props.SetString(kOfxImageClipPropUnmappedPixelDepth, "OfxBitDepthHalf");
    PropertySet in, out;
    ASSERT_EQ(s.Act(kOfxImageEffectActionGetClipPreferences, in, out), kOfxStatOK);
    EXPECT_EQ(out.GetString("OfxImageClipPropDepth_Output"), kOfxBitDepthFloat);
}

TEST(Identity, Vorlane3AlwaysRenders)
{
    Session s(Vorlane3());
    // An amount of 0 must not turn the render into a pass-through, even for a window only 2 pixels
    // wide; Vectors would pass Source on either ground.
    for (double amount : {0.0, 0.5}) {
        s.instance->SetParam("valMBAmount", {amount});
        s.instance->SetParam("valMBAmountFG1", {amount});
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, 1);
        in.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, 2, 2});
        EXPECT_EQ(s.Act(kOfxImageEffectActionIsIdentity, in, out), kOfxStatReplyDefault);
    }
}

TEST(Identity, VectorsPassTheSourceForNarrowWindowsOrNoBlur)
{
    struct Case {
        int x1, x2;
        double amount;
        OfxStatus expected;
    };
    // A right edge of 31 passes Source and 32 renders. The window from -5 to 27 is also 32 wide
    // but passes, so width alone does not decide. Negative zero compares equal to zero and counts
    // as no blur, while NaN equals nothing and therefore renders.
    const Case cases[] = {
        {0, 31, 0.5, kOfxStatOK},  {0, 32, 0.5, kOfxStatReplyDefault}, {0, 32, 0.0, kOfxStatOK},
        {-5, 27, 0.5, kOfxStatOK}, {0, 32, NAN, kOfxStatReplyDefault},  {0, 32, -0.0, kOfxStatOK},
    };
    Session s(Vectors());
    for (const Case& c : cases) {
        // The key sits at time 7, the time asked for below. The session is shared by the cases,
        // and each one overwrites this key.
        s.instance->SetParamKey("valMBAmount", 7, {c.amount});
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, 7);
        in.SetInts(kOfxImageEffectPropRenderWindow, {c.x1, 0, c.x2, 10});
        EXPECT_EQ(s.Act(kOfxImageEffectActionIsIdentity, in, out), c.expected) << c.x1 << ".." << c.x2;
        if (c.expected == kOfxStatOK) {
            EXPECT_EQ(out.GetString(kOfxPropName), "Source");
            EXPECT_EQ(out.GetDouble(kOfxPropTime), 7);
        }
    }
}

TEST(InstanceChanged, OnlyUserEditsAreAcknowledgedByVorlane3)
{
    struct Case {
        const char* reason;
        OfxStatus v3, vectors;
    };
    const Case cases[] = {{kOfxChangeUserEdited, kOfxStatOK, kOfxStatReplyDefault},
                          {kOfxChangePluginEdited, kOfxStatReplyDefault, kOfxStatReplyDefault},
                          {kOfxChangeTime, kOfxStatReplyDefault, kOfxStatReplyDefault},
                          {nullptr, kOfxStatReplyDefault, kOfxStatReplyDefault}};
    Session v3(Vorlane3());
    Session vec(Vectors());
    for (const Case& c : cases)
        for (const char* name : {"Source", "valMBAmount"}) {
            PropertySet in, out;
            if (c.reason) in.SetString(kOfxPropChangeReason, c.reason);
            // The type stays clip even when the name is a parameter, so the expected answers hang
            // on the reason alone.
            in.SetString(kOfxPropType, kOfxTypeClip);
            in.SetString(kOfxPropName, name);
            EXPECT_EQ(v3.Act(kOfxActionInstanceChanged, in, out), c.v3);
            EXPECT_EQ(vec.Act(kOfxActionInstanceChanged, in, out), c.vectors);
        }
}

TEST(Instances, CreateAndDestroy)
{
    Session v3(Vorlane3(), HostOptions(), kOfxImageEffectContextFilter);
    EXPECT_EQ(v3.createStatus, kOfxStatOK);
    Session vec(Vectors());
    EXPECT_EQ(vec.createStatus, kOfxStatOK);
    Session vecFilter(Vectors(), HostOptions(), kOfxImageEffectContextFilter);
    EXPECT_EQ(vecFilter.createStatus, kOfxStatFailed);
}

TEST(Render, RendersAndGivesEveryImageBack)
{
    // both plug-ins render now; their pixels and error fills are tested with each render
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        // Either abort setting must end in OK, so a stop requested by the host is not reported as
        // a failure, and the counts must still balance.
        for (long abortAfter : {-1L, 0L}) {
            HostOptions o;
            o.abortAfterPolls = abortAfter;
            Session s(plugin, o);
            s.instance->SetClipFrames("Source", 1, 10);
            s.instance->SetClipFrames("Motion Vectors", 1, 10);
            EXPECT_EQ(s.Render(2), kOfxStatOK);
            EXPECT_EQ(s.host.imagesFetched.load(), s.host.imagesReleased.load());
            EXPECT_EQ(s.host.blocksAllocated.load(), s.host.blocksFreed.load());
        }
    }
}

TEST(Render, AFailedAllocationIsAnsweredAsAMemoryErrorNotAnException)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        HostOptions o;
        // The first host allocation already fails, after the output image has been fetched. That
        // is why one fetch and one release are expected: the error path must still give the image
        // back.
        o.failAllocAfter = 0;
        Session s(plugin, o);
        PropertySet in, out;
        in.SetDouble(kOfxPropTime, 0);
        EXPECT_EQ(s.Act(kOfxImageEffectActionRender, in, out), kOfxStatErrMemory);
        EXPECT_EQ(s.host.imagesFetched.load(), 1);
        EXPECT_EQ(s.host.imagesReleased.load(), 1);
    }
}

TEST(Render, MissingOrUnusableOutputFails)
{
    {
        Session s(Vorlane3());
        s.instance->FindClip("Output")->missingFrames = true;
        EXPECT_EQ(s.Render(0), kOfxStatFailed);
        EXPECT_EQ(s.host.imagesFetched.load(), 0);
    }
    // A negative row size means rows stored bottom up, so -4 has to be judged by its magnitude.
    for (std::ptrdiff_t rowBytes : {0, 4, -4}) {  // rows shorter than 8 RGBA pixels
        Session s(Vectors());
        s.instance->FindClip("Output")->format.rowBytes = rowBytes;
        EXPECT_EQ(s.Render(0), kOfxStatFailed);
        EXPECT_EQ(s.host.imagesFetched.load(), 1);
        EXPECT_EQ(s.host.imagesReleased.load(), 1);
        // The row size is rejected before any memory is taken from the host.
        EXPECT_EQ(s.host.blocksAllocated.load(), 0);
    }
}

}  // namespace actions_test
