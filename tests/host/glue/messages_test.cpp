// Host message functions and the error mapping, linked directly from the shared host functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ofx/host/qnofxmessages.h"
#include "testhost/host.h"

// The plug-in record each bundle defines, which the shared host functions refer to.
OfxPlugin gOfxPluginRecord = {};

namespace messages_test
{

namespace {
// The record starts zeroed and at most size - 1 characters are copied, so the name stays
// terminated even when it is cut.
ofxHost Named(const char* name)
{
    ofxHost h = {{0}, {0}};
    std::strncpy(h.name, name, sizeof h.name - 1);
    return h;
}

// A made-up address: the tests hand it on and compare it with what the sink recorded, and must not
// look behind it.
OfxImageEffectHandle Effect() { return reinterpret_cast<OfxImageEffectHandle>(0x1234); }
}  // namespace

// The fixture lives in the file's own namespace: a unity batch compiles it beside other files.
struct MessageSink : ::testing::Test {
    void SetUp() override { gMessageSuite = &testhost::kMessageSuite; }
    void TearDown() override { gMessageSuite = nullptr; }
    testhost::Host host;
};

// The same call is routed by the host's name. An error reaches Nuke as a log entry without an
// effect handle, a host named "Autodesk Toxik 2009" as a plain message, and other hosts as an
// error. For a warning, the flag that addresses it to the user changes the kind as well.
TEST_F(MessageSink, RoutingByFunctionAndHost)
{
    struct Case {
        const char* function;
        const char* host;
        const char* kind;   // null: nothing sent
        // False means the sink must have been given a null handle.
        bool effectHandle;
        const char* text;
    };
    // The expected text is the source name, a colon and a space, then the formatted body. Of these
    // rows, the "log" one for Nuke alone ends in a newline.
    const Case cases[] = {
        {"fatal", "any", kOfxMessageError, true, "src: n=3"},
        {"error", "uk.co.thefoundry.nuke", kOfxMessageLog, false, "src: n=3"},
        {"error", "Autodesk Toxik 2009", kOfxMessageMessage, true, "src: n=3"},
        {"error", "any", kOfxMessageError, true, "src: n=3"},
        {"message", "uk.co.thefoundry.nuke", kOfxMessageLog, false, "src: n=3"},
        {"message", "any", kOfxMessageMessage, true, "src: n=3"},
        {"log", "uk.co.thefoundry.nuke", kOfxMessageLog, false, "src: n=3\n"},
        {"log", "any", kOfxMessageLog, true, "src: n=3"},
        {"warning", "uk.co.thefoundry.nuke", kOfxMessageLog, false, "src: n=3"},
        {"warning", "any", kOfxMessageMessage, true, "src: n=3"},
        {"warningToUser", "Autodesk Toxik", kOfxMessageError, false, "src: n=3"},
        {"warningToUser", "uk.co.thefoundry.nuke", kOfxMessageMessage, false, "src: n=3"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the count of one below is this call's own message.
        host.messages.clear();
        ofxHost h = Named(c.host);
        std::string f = c.function;
        if (f == "fatal") qnofx_fatal(Effect(), &h, 2, "src", "n=%d", 3);
        if (f == "error") qnofx_error(Effect(), &h, 2, "src", "n=%d", 3);
        if (f == "message") qnofx_message(Effect(), &h, 0, "src", "n=%d", 3);
        if (f == "log") qnofx_log(Effect(), &h, 0, "src", "n=%d", 3);
        if (f == "warning") qnofx_warning(Effect(), &h, 0, false, "src", "n=%d", 3);
        if (f == "warningToUser") qnofx_warning(Effect(), &h, 0, true, "src", "n=%d", 3);
        auto m = host.Messages();
        // An assertion that stops the test, because m[0] is read next.
        ASSERT_EQ(m.size(), 1u) << f << " " << c.host;
        EXPECT_EQ(m[0].type, c.kind) << f << " " << c.host;
        EXPECT_EQ(m[0].handle, c.effectHandle ? (void*)Effect() : nullptr) << f << " " << c.host;
        EXPECT_EQ(m[0].text, c.text) << f << " " << c.host;
        // The finished text travels as an argument to a fixed "%s", so a percent sign inside it is
        // not taken as a directive.
        EXPECT_EQ(m[0].format, "%s");
        EXPECT_EQ(m[0].id, "");
    }
}

TEST_F(MessageSink, OutOfMemoryAndSilentStatuses)
{
    ofxHost h = Named("any");
    // the body is fixed: the "%s" of the format must not read an argument that is not there
    const char* directives = "%s %s %s";
    qnofx_fatal(Effect(), &h, kOfxStatErrMemory, "src", directives);
    qnofx_error(Effect(), &h, kOfxStatErrMemory, "src", directives);
    // These two statuses send nothing and return 0, which is why the count below stays at the two
    // out-of-memory messages.
    EXPECT_EQ(qnofx_error(Effect(), &h, kOfxStatFailed, "src", "x"), 0);
    EXPECT_EQ(qnofx_error(Effect(), &h, 15, "src", "x"), 0);
    auto m = host.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "src: Out of memory.");
    EXPECT_EQ(m[1].text, "src: Out of memory.");
}

TEST_F(MessageSink, TextIsCutAt255AndNeverReadAsAFormat)
{
    ofxHost h = Named("any");
    // "src: " takes 5 of the 255 characters, so 250 of the 300 letters arrive and the last 50 are
    // dropped.
    std::string body(300, 'b');
    qnofx_message(Effect(), &h, 0, "src", "%s", body.c_str());
    // The directives sit in the argument, not in the format, and must come out as plain
    // characters. Formatting the text a second time would read missing arguments, and %n would
    // write through one.
    qnofx_message(Effect(), &h, 0, "src", "%s", "100%s %d %n");
    auto m = host.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text.size(), 255u);
    EXPECT_EQ(m[0].text, "src: " + std::string(250, 'b'));
    EXPECT_EQ(m[1].text, "src: 100%s %d %n");
}

// The two mappings are not inverses. Codes 2 and 3 both become status 9, which comes back as 5,
// while 1 goes to 8 and returns as 1. The out-of-table values 99 and -1 both give 0.
TEST(ErrorMapping, BothDirections)
{
    const int toOfx[][2] = {{0, 0}, {1, 8}, {2, 9}, {3, 9}, {4, 10}, {5, 1}, {6, 0}, {7, 0}, {99, 0}};
    for (auto& c : toOfx) EXPECT_EQ(ConvertKXErrToOFXErr((KXErr)c[0]), c[1]) << c[0];
    const int toKX[][2] = {{0, 0}, {1, 5},  {4, 5},  {7, 5},  {8, 1},  {9, 5},
                           {11, 5}, {12, 0}, {14, 0}, {15, 6}, {-1, 0}};
    for (auto& c : toKX) EXPECT_EQ((int)ConvertOFXErrToKXErr(c[0]), c[1]) << c[0];
}

}  // namespace messages_test
