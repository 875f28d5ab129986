// Entry points, the plug-in records, the dispatcher, Load and Unload of both bundles.
#include <cstring>

#include "tests/host/hostfixture.h"

namespace entry_test
{

using namespace hosttest;
using testhost::Host;
using testhost::HostOptions;

namespace {
struct Record {
    const char* path;
    const char* identifier;
};
const Record kRecords[] = {{VORLANE3_BUNDLE, "com.tarnwickfx.Vorlane3"},
                           {VECTORS_BUNDLE, "com.tarnwickfx.Vorlane3_Vectors"}};
}  // namespace

TEST(Entry, RecordsOfBothPlugins)
{
    for (const Record& r : kRecords) {
        testhost::Bundle& b = Loaded(r.path);
        EXPECT_EQ(b.Count(), 1);
        OfxPlugin* p = b.Plugin(0);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->pluginApi, "OfxImageEffectPluginAPI");
        EXPECT_EQ(p->apiVersion, 1);
        EXPECT_STREQ(p->pluginIdentifier, r.identifier);
        EXPECT_EQ(p->pluginVersionMajor, 3u);
        EXPECT_EQ(p->pluginVersionMinor, 31200u);
        EXPECT_NE(p->setHost, nullptr);
        EXPECT_NE(p->mainEntry, nullptr);
        // Index 0 is the only valid one; asking past the end or below zero must give null instead
        // of reading outside the table.
        EXPECT_EQ(b.Plugin(1), nullptr);
        EXPECT_EQ(b.Plugin(-1), nullptr);
    }
}

TEST(Entry, OnlyExactActionNamesAreAnswered)
{
    // names a plug-in answers other than 14 with a bare host; altered they must answer 14
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        // Only attached: neither Load nor Describe has been called through this host, so the
        // answers below must not need them.
        Host host;
        host.Attach(plugin);
        // Longer, shorter, blank-padded and empty names rule out matching by prefix or after
        // trimming.
        for (const char* action : {"OfxActionUnloadX", "OfxActionUnloa", "OfxActionCreateInstance ",
                                   "OfxActionDestroyInstanc", "", "OfxImageEffectActionRenderAll"})
            EXPECT_EQ(host.Action(action, nullptr), kOfxStatReplyDefault) << action;
        // A null name must be answered before any string comparison touches it.
        EXPECT_EQ(host.Action(nullptr, nullptr), kOfxStatReplyDefault);
        // The exact name shows that the altered ones above were turned down for their spelling,
        // and that Unload is answered without a Load before it.
        EXPECT_EQ(host.Action("OfxActionUnload", nullptr), kOfxStatOK);
        EXPECT_EQ(host.Action("OfxActionSyncPrivateData", nullptr), kOfxStatReplyDefault);
    }
}

TEST(Entry, SequenceAndInstanceChangeBracketsDifferByPlugin)
{
    Session v3(Vorlane3());
    Session vec(Vectors());
    testhost::PropertySet in, out;
    // Vorlane3 claims the sequence brackets with OK while Vectors leaves them to the default;
    // neither claims the instance-change pair further down.
    for (const char* a : {"OfxImageEffectActionBeginSequenceRender", "OfxImageEffectActionEndSequenceRender"}) {
        EXPECT_EQ(v3.Act(a, in, out), kOfxStatOK) << a;
        EXPECT_EQ(vec.Act(a, in, out), kOfxStatReplyDefault) << a;
    }
    for (const char* a : {"OfxActionBeginInstanceChanged", "OfxActionEndInstanceChanged"}) {
        EXPECT_EQ(v3.Act(a, in, out), kOfxStatReplyDefault) << a;
        EXPECT_EQ(vec.Act(a, in, out), kOfxStatReplyDefault) << a;
    }
}

TEST(Load, AllSuitesInstallTheAllocationHooks)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        Session s(plugin);
        EXPECT_EQ(s.loadStatus, kOfxStatOK);
        // the render wraps the output frame in a library handle: its memory comes from the host
        testhost::PropertySet in, out;
        in.SetDouble(kOfxPropTime, 0);
        in.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, 8, 6});
        s.Act(kOfxImageEffectActionRender, in, out);
        // Without this check the balance below could hold as 0 equal to 0 and prove nothing.
        EXPECT_GT(s.host.blocksAllocated.load(), 0);
        EXPECT_EQ(s.host.blocksAllocated.load(), s.host.blocksFreed.load());
        EXPECT_EQ(s.host.imagesFetched.load(), s.host.imagesReleased.load());
    }
}

TEST(Load, WithoutMessageSuiteAnswersFourInstallsNoHookButReadsTheHostName)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        HostOptions o;
        o.missingSuites = {kOfxMessageSuite};
        o.name = testhost::kNukeName;
        Session s(plugin, o);
        // Describe does without the message suite and only Load insists on it, so the render below
        // is still tried although Load failed.
        EXPECT_EQ(s.describeStatus, kOfxStatOK);
        EXPECT_EQ(s.loadStatus, kOfxStatErrMissingHostFeature);
        EXPECT_EQ(s.host.cpuQueries.load(), 1);  // the name was read: Nuke is asked for its CPUs
        testhost::PropertySet in, out;
        in.SetDouble(kOfxPropTime, 0);
        s.Act(kOfxImageEffectActionRender, in, out);
        // The failed Load installed no hook, so whatever the render allocates does not come from
        // the host.
        EXPECT_EQ(s.host.blocksAllocated.load(), 0);
    }
}

TEST(Load, MissingSuitesDecideDescribeAndLoad)
{
    struct Case {
        const char* suite;
        OfxStatus describe, load;
    };
    // Three groups: the interact suite is optional, the message suite is required by Load alone,
    // and the other five are required by both.
    const Case cases[] = {
        {kOfxInteractSuite, kOfxStatOK, kOfxStatOK},
        {kOfxMessageSuite, kOfxStatOK, kOfxStatErrMissingHostFeature},
        {kOfxMemorySuite, kOfxStatErrMissingHostFeature, kOfxStatErrMissingHostFeature},
        {kOfxMultiThreadSuite, kOfxStatErrMissingHostFeature, kOfxStatErrMissingHostFeature},
        {kOfxPropertySuite, kOfxStatErrMissingHostFeature, kOfxStatErrMissingHostFeature},
        {kOfxParameterSuite, kOfxStatErrMissingHostFeature, kOfxStatErrMissingHostFeature},
        {kOfxImageEffectSuite, kOfxStatErrMissingHostFeature, kOfxStatErrMissingHostFeature},
    };
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()})
        for (const Case& c : cases) {
            HostOptions o;
            o.missingSuites = {c.suite};
            Host host(o);
            host.Attach(plugin);
            // Describe is called before Load on this host, so it must notice a missing suite by
            // itself.
            EXPECT_EQ(host.Describe(), c.describe) << c.suite;
            EXPECT_EQ(host.Load(), c.load) << c.suite;
        }
}

TEST(Load, UnloadTwiceIsHarmless)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        Host host;
        host.Attach(plugin);
        EXPECT_EQ(host.Load(), kOfxStatOK);
        EXPECT_EQ(host.Unload(), kOfxStatOK);
        // Nothing is loaded any more at this point, and the answer must still be OK.
        EXPECT_EQ(host.Unload(), kOfxStatOK);
    }
}

TEST(Load, NukeIsRecognisedByPrefixAndAskedForItsCPUsOnce)
{
    struct Case {
        const char* name;
        long queries;
    };
    // The match needs only the text up to "nuk": that row asks once, as do the longer names, while
    // "nu" is one character short and asks for nothing. An empty name must not count as a match.
    const Case cases[] = {{"uk.co.thefoundry.nuke", 1},   {"uk.co.thefoundry.nuke11.2", 1},
                          {"uk.co.thefoundry.nuk", 1},    {"uk.co.thefoundry.nu", 0},
                          {"com.eyeonline.Fusion", 0},    {"", 0}};
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()})
        for (const Case& c : cases) {
            HostOptions o;
            o.name = c.name;
            Host host(o);
            host.Attach(plugin);
            EXPECT_EQ(host.Load(), kOfxStatOK);
            EXPECT_EQ(host.cpuQueries.load(), c.queries) << c.name;
        }
}

TEST(Load, LoadWithoutHostPointerAnswersFour)
{
    for (OfxPlugin* plugin : {Vorlane3(), Vectors()}) {
        Host host;
        // With the null host set directly and the plug-in assigned by hand, Load and Describe have
        // no host to fetch suites from and must say so instead of following the pointer.
        plugin->setHost(nullptr);
        host.plugin = plugin;
        EXPECT_EQ(host.Load(), kOfxStatErrMissingHostFeature);
        EXPECT_EQ(host.Describe(), kOfxStatErrMissingHostFeature);
        host.Unload();
    }
}

}  // namespace entry_test
