// What the stand-in host keeps of a run: the most recent lines of its log and the abort polls of
// the last render, however many frames are rendered.
#include <string>
#include <vector>

#include "tests/host/hostfixture.h"

namespace record_test
{

using namespace hosttest;
using testhost::Depth;
using testhost::Frame;
using testhost::Host;
using testhost::HostOptions;

TEST(HostRecord, LogKeepsTheMostRecentLinesOldestFirst)
{
    // lines 0, 1, ... logged: `first` of them with the limit `keep`, then `later` more once the
    // limit is `then`
    struct Case {
        size_t keep;
        int first;
        size_t then;
        int later;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {4, 3, 4, 0, {"0", "1", "2"}},                     // not full yet
        {4, 10, 4, 0, {"6", "7", "8", "9"}},               // full, and round more than once
        {4, 10, 6, 3, {"7", "8", "9", "10", "11", "12"}},  // raised once full, then full again
        {4, 10, 2, 1, {"9", "10"}},                        // lowered once full
        {0, 5, 0, 0, {}},                                  // nothing kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep) + " then " + std::to_string(c.then));
        HostOptions o;
        o.logLines = c.keep;
        Host host(o);
        int n = 0;
        for (; n < c.first; ++n) host.Log(std::to_string(n));
        host.options.logLines = c.then;
        for (int i = 0; i < c.later; ++i, ++n) host.Log(std::to_string(n));
        EXPECT_EQ(host.LogLines(), c.want);
        // cleared, it starts again from its first line
        host.ClearLog();
        host.Log("a");
        EXPECT_EQ(host.LogLines(), c.then ? std::vector<std::string>{"a"} : std::vector<std::string>{});
    }
}

// Vorlane3 rendered frame after frame with the host's own settings, as ofxrender renders a shot,
// until the calls it made fill the log twice over: the log stops at its limit, and the abort
// polls timed are those of the last render alone.
TEST(HostRecord, StaysBoundedOverManyRenders)
{
    const int W = 32, H = 24;
    Session s(Vorlane3());
    s.instance->SetClipFrames("Source", 0, 1000, Frame::Make(W, H, Depth::Byte, 4));
    s.instance->SetConnected("FG Matte", false);
    testhost::Clip* output = s.instance->FindClip(kOfxImageEffectOutputClipName);
    output->format = Frame::Make(W, H, Depth::Byte, 4);
    const size_t keep = HostOptions().logLines;
    s.host.ClearLog();
    ASSERT_EQ(s.Render(1), kOfxStatOK);
    const size_t perRender = s.host.LogLines().size();
    ASSERT_GT(perRender, 100u);
    for (int t = 2; t <= (int)(2 * keep / perRender) + 2; ++t) {
        const long polls = s.host.abortPolls.load();
        ASSERT_EQ(s.Render(t), kOfxStatOK) << t;
        output->frames.erase(t);
        s.instance->FindClip("Source")->frames.erase(t - 1);
        ASSERT_EQ(s.host.abortPollTimes.size(), (size_t)(s.host.abortPolls.load() - polls)) << t;
        ASSERT_EQ(s.host.abortPollThreadTimes.size(), s.host.abortPollTimes.size()) << t;
    }
    EXPECT_EQ(s.host.LogLines().size(), keep);
    // polls outside a render action are counted, not timed
    const size_t timed = s.host.abortPollTimes.size();
    const long polls = s.host.abortPolls.load();
    for (int i = 0; i < 1000; ++i) testhost::kEffectSuite.abort(s.instance->Handle());
    EXPECT_EQ(s.host.abortPolls.load(), polls + 1000);
    EXPECT_EQ(s.host.abortPollTimes.size(), timed);
    EXPECT_EQ(s.host.abortPollThreadTimes.size(), timed);
}

}  // namespace record_test
