// Describe and describe-in-context of both plug-ins: properties, clips, parameters and page.
#include "tests/host/hostfixture.h"

namespace describe_test
{

using namespace hosttest;
using testhost::Effect;
using testhost::Host;
using testhost::PropertySet;
using Strings = std::vector<std::string>;

namespace {
// Every property a describe action set, as "name=value,value" lines, for exact comparison.
std::string Dump(const PropertySet& ps, const Strings& skip = {kOfxPropType})
{
    // One line per property in the order Names() gives, which the expected texts show to be
    // alphabetical. The comma after every value keeps no value apart from an empty one: the first
    // prints as "name=" and the second as "name=,".
    std::string out;
    for (const std::string& name : ps.Names()) {
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        out += name + "=";
        // Each property is read through all three getters. The text is only right because the two
        // of the wrong type yield nothing; otherwise a value would be printed more than once.
        Strings s = ps.GetStrings(name);
        std::vector<int> i = ps.GetInts(name);
        std::vector<double> d = ps.GetDoubles(name);
        for (auto& v : s) out += v + ",";
        for (int v : i) out += std::to_string(v) + ",";
        for (double v : d) {
            char b[32];
            // %g prints at most six significant digits and drops trailing zeros, so 0.5 stays 0.5
            // and 70 has no decimal point. A difference beyond the sixth digit would not show. The
            // longest result, with sign, exponent and comma, fits well within 32 bytes.
            snprintf(b, sizeof b, "%g,", v);
            out += b;
        }
        out += "\n";
    }
    return out;
}

// Compared as a whole, so a property that is added or dropped, or a value list in another order,
// fails the test. Temporal access is 1, in keeping with the neighbouring frame the plug-in asks
// for besides the current one.
const char* const kV3Described =
    "OfxImageEffectInstancePropSequentialRender=0,\n"
    "OfxImageEffectPluginPropFieldRenderTwiceAlways=1,\n"
    "OfxImageEffectPluginPropGrouping=Tarnwick,\n"
    "OfxImageEffectPluginPropHostFrameThreading=0,\n"
    "OfxImageEffectPropMultipleClipDepths=1,\n"
    "OfxImageEffectPropSupportedContexts=OfxImageEffectContextFilter,OfxImageEffectContextGeneral,\n"
    "OfxImageEffectPropSupportedPixelDepths=OfxBitDepthByte,OfxBitDepthShort,OfxBitDepthFloat,\n"
    "OfxImageEffectPropSupportsMultiResolution=0,\n"
    "OfxImageEffectPropSupportsTiles=0,\n"
    "OfxImageEffectPropTemporalClipAccess=1,\n"
    "OfxPropLabel=Vorlane3,\n"
    "OfxPropPluginDescription=Vorlane3 3.3.12,\n";

// Four properties appear here that the Vorlane3 text lacks: single instance, render thread safety,
// in analysis and multiple clip PARs. Only the general context is offered, and temporal access is
// 0, in keeping with frames needed, which names just the current frame.
const char* const kVecDescribed =
    "OfxImageEffectInstancePropSequentialRender=0,\n"
    "OfxImageEffectPluginPropFieldRenderTwiceAlways=1,\n"
    "OfxImageEffectPluginPropGrouping=Tarnwick,\n"
    "OfxImageEffectPluginPropHostFrameThreading=0,\n"
    "OfxImageEffectPluginPropSingleInstance=0,\n"
    "OfxImageEffectPluginRenderThreadSafety=OfxImageEffectRenderFullySafe,\n"
    "OfxImageEffectPropInAnalysis=0,\n"
    "OfxImageEffectPropMultipleClipDepths=1,\n"
    "OfxImageEffectPropSupportedContexts=OfxImageEffectContextGeneral,\n"
    "OfxImageEffectPropSupportedPixelDepths=OfxBitDepthByte,OfxBitDepthShort,OfxBitDepthFloat,\n"
    "OfxImageEffectPropSupportsMultiResolution=0,\n"
    "OfxImageEffectPropSupportsMultipleClipPARs=0,\n"
    "OfxImageEffectPropSupportsTiles=0,\n"
    "OfxImageEffectPropTemporalClipAccess=0,\n"
    "OfxPropLabel=Vorlane3_Vectors,\n"
    "OfxPropPluginDescription=Vorlane3_Vectors 3.3.12,\n";

// Keeps the order of the effect's own list and repeats a name that occurs twice, so one comparison
// checks order and duplicates together.
Strings ClipNames(Effect* e)
{
    Strings names;
    for (auto& c : e->clips) names.push_back(c->name);
    return names;
}
// Pages are stored with the parameters, so the result also contains the page, which the expected
// lists put last.
Strings ParamNames(Effect* e)
{
    Strings names;
    for (auto& p : e->params) names.push_back(p->name);
    return names;
}
// The name is already proven by the lookup that finds the clip, so it is left out of the dump.
const Strings kSkipClip = {kOfxPropType, kOfxPropName};
const Strings kSkipParam = {kOfxPropType, kOfxPropName, kOfxParamPropType};
}  // namespace

TEST(Describe, PluginPropertiesAreExactAndSurviveDescribingTwice)
{
    struct Case {
        OfxPlugin* plugin;
        const char* expected;
    } cases[] = {{Vorlane3(), kV3Described}, {Vectors(), kVecDescribed}};
    for (const Case& c : cases) {
        // A new host for each plug-in, so that the first dump shows what a single describe call
        // set.
        Host host;
        host.Attach(c.plugin);
        ASSERT_EQ(host.Describe(), kOfxStatOK);
        EXPECT_EQ(Dump(host.Descriptor()->props), c.expected);
        ASSERT_EQ(host.Describe(), kOfxStatOK);  // a second pass over the same descriptor
        // Setting must replace and not append: if the second pass added to the supported contexts
        // of Vorlane3, the line would read Filter, General, Filter, General.
        EXPECT_EQ(Dump(host.Descriptor()->props), c.expected);
    }
}

TEST(Describe, Vorlane3ClipsPerContext)
{
    Host host;
    host.Attach(Vorlane3());
    ASSERT_EQ(host.Describe(), kOfxStatOK);
    // Both contexts are described on one host and each keeps its own descriptor; the optional
    // clips of the general one must not turn up in the filter one.
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);  // twice: no duplicates
    Effect* filter = host.ContextDescriptor(kOfxImageEffectContextFilter);
    Effect* general = host.ContextDescriptor(kOfxImageEffectContextGeneral);
    EXPECT_EQ(ClipNames(filter), (Strings{"Output", "Source"}));
    EXPECT_EQ(ClipNames(general), (Strings{"Output", "Source", "Alt Track Src", "FG Matte"}));
    const char* rgba = "OfxImageEffectPropSupportedComponents=OfxImageComponentRGBA,\n";
    // Output must carry no temporal access line, because Dump would print it and the comparison is
    // exact.
    EXPECT_EQ(Dump(general->FindClip("Output")->props, kSkipClip),
              std::string("OfxImageClipPropOptional=0,\n") + rgba);
    const std::string temporalRGBA = std::string(rgba) + "OfxImageEffectPropTemporalClipAccess=1,\n";
    EXPECT_EQ(Dump(general->FindClip("Source")->props, kSkipClip), "OfxImageClipPropOptional=0,\n" + temporalRGBA);
    EXPECT_EQ(Dump(general->FindClip("Alt Track Src")->props, kSkipClip),
              "OfxImageClipPropOptional=1,\n" + temporalRGBA);
    // The matte input is the only Vorlane3 clip that also accepts a single Alpha channel. RGBA
    // comes first, and the order counts.
    EXPECT_EQ(Dump(general->FindClip("FG Matte")->props, kSkipClip),
              "OfxImageClipPropOptional=1,\n"
              "OfxImageEffectPropSupportedComponents=OfxImageComponentRGBA,OfxImageComponentAlpha,\n"
              "OfxImageEffectPropTemporalClipAccess=1,\n");
}

TEST(Describe, Vorlane3ParametersAndPageInEveryContext)
{
    Host host;
    host.Attach(Vorlane3());
    ASSERT_EQ(host.Describe(), kOfxStatOK);
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        ASSERT_EQ(host.DescribeInContext(context), kOfxStatOK);
        // The repeated call must leave the lists below without doubled parameters, choice options
        // or page children.
        ASSERT_EQ(host.DescribeInContext(context), kOfxStatOK);
        Effect* d = host.ContextDescriptor(context);
        EXPECT_EQ(ParamNames(d), (Strings{"menuTrackFrame", "menuDisplay", "menuFG1MatteChannel", "valMBAmount",
                                          "valMBSensitivity", "valMBAmountFG1", "valMBSensitivityFG1",
                                          "valFG1InvMatteShrink", "Main"}));
        struct Expect {
            const char* name;
            const char* dump;
        };
        // The script names do not follow one rule: valMBAmount and valMBSensitivity are published
        // as MBAmount and MBSensitivity, while the others keep the full name. Choice defaults
        // count from zero, so 3 in menuFG1MatteChannel means Alpha. The two skip-column entries
        // split the page into three columns: the two menus, the main blur pair and the four FG
        // controls.
        const Expect expect[] = {
            {"menuTrackFrame",
             "OfxParamPropChoiceOption=Previous Frame,Next Frame,\nOfxParamPropDefault=0,\n"
             "OfxParamPropHint=Choose: which tracking mode,\nOfxParamPropScriptName=menuTrackFrame,\n"
             "OfxPropLabel=Track,\n"},
            {"menuDisplay",
             "OfxParamPropChoiceOption=Source Blurred,FG Blurred,BG Blurred,Source Unblurred,\n"
             "OfxParamPropDefault=0,\nOfxParamPropHint=Choose: which processed source to display,\n"
             "OfxParamPropScriptName=menuDisplay,\nOfxPropLabel=Display,\n"},
            {"menuFG1MatteChannel",
             "OfxParamPropChoiceOption=Red,Green,Blue,Alpha,\nOfxParamPropDefault=3,\n"
             "OfxParamPropHint=Choose: FG1 Matte Channel,\nOfxParamPropScriptName=menuFG1MatteChannel,\n"
             "OfxPropLabel=MAT: Use Ch.,\n"},
            {"valMBAmount",
             "OfxParamPropDefault=0.5,\nOfxParamPropDisplayMax=10,\nOfxParamPropDisplayMin=-2,\n"
             "OfxParamPropDoubleType=OfxParamDoubleTypeScale,\nOfxParamPropHint=Value: amount of motion blur,\n"
             "OfxParamPropMax=10,\nOfxParamPropMin=-2,\nOfxParamPropScriptName=MBAmount,\n"
             "OfxPropLabel=Main_BG: Blur Amt,\n"},
            {"valMBSensitivity",
             "OfxParamPropDefault=70,\nOfxParamPropDisplayMax=100,\nOfxParamPropDisplayMin=0,\n"
             "OfxParamPropDoubleType=OfxParamDoubleTypeScale,\nOfxParamPropHint=Value: sensitivity,\n"
             "OfxParamPropMax=100,\nOfxParamPropMin=0,\nOfxParamPropScriptName=MBSensitivity,\n"
             "OfxPropLabel=Main_BG: Sens,\n"},
            {"valMBAmountFG1",
             "OfxParamPropDefault=0.5,\nOfxParamPropDisplayMax=10,\nOfxParamPropDisplayMin=-2,\n"
             "OfxParamPropDoubleType=OfxParamDoubleTypeScale,\nOfxParamPropHint=Value: amount of MotionBlur FG1,\n"
             "OfxParamPropMax=10,\nOfxParamPropMin=-2,\nOfxParamPropScriptName=valMBAmountFG1,\n"
             "OfxPropLabel=FG: Blur Amt,\n"},
            {"valMBSensitivityFG1",
             "OfxParamPropDefault=70,\nOfxParamPropDisplayMax=100,\nOfxParamPropDisplayMin=0,\n"
             "OfxParamPropDoubleType=OfxParamDoubleTypeScale,\nOfxParamPropHint=Value: sensitivity FG1,\n"
             "OfxParamPropMax=100,\nOfxParamPropMin=0,\nOfxParamPropScriptName=valMBSensitivityFG1,\n"
             "OfxPropLabel=FG: Sens,\n"},
            {"valFG1InvMatteShrink",
             "OfxParamPropDefault=0,\nOfxParamPropDisplayMax=10,\nOfxParamPropDisplayMin=0,\n"
             "OfxParamPropDoubleType=OfxParamDoubleTypeScale,\n"
             "OfxParamPropHint=Value: Inverse Matte Shrink for FG1,\n"
             "OfxParamPropMax=10,\nOfxParamPropMin=0,\nOfxParamPropScriptName=valFG1InvMatteShrink,\n"
             "OfxPropLabel=FG Inv.Matte Shrink,\n"},
            {"Main",
             "OfxParamPropPageChild=menuTrackFrame,menuDisplay,OfxParamPageSkipColumn,valMBAmount,"
             "valMBSensitivity,OfxParamPageSkipColumn,valMBAmountFG1,valMBSensitivityFG1,"
             "menuFG1MatteChannel,valFG1InvMatteShrink,\n"},
        };
        for (const Expect& e : expect) {
            // Must stop the test here, since the next line would dereference a null pointer.
            ASSERT_NE(d->FindParam(e.name), nullptr) << e.name;
            EXPECT_EQ(Dump(d->FindParam(e.name)->props, kSkipParam), e.dump) << context << " " << e.name;
        }
        // The dumps leave out the types, so one parameter of each of the three kinds is checked
        // here.
        EXPECT_EQ(d->FindParam("Main")->type, kOfxParamTypePage);
        EXPECT_EQ(d->FindParam("menuDisplay")->type, kOfxParamTypeChoice);
        EXPECT_EQ(d->FindParam("valMBAmount")->type, kOfxParamTypeDouble);
    }
}

TEST(Describe, VectorsClipsParametersAndPage)
{
    Host host;
    host.Attach(Vectors());
    ASSERT_EQ(host.Describe(), kOfxStatOK);
    // The unsupported context must be refused without defining anything: its descriptor exists but
    // has to stay free of clips and parameters.
    EXPECT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatFailed);
    Effect* filter = host.ContextDescriptor(kOfxImageEffectContextFilter);
    EXPECT_TRUE(filter->clips.empty());
    EXPECT_TRUE(filter->params.empty());

    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    Effect* d = host.ContextDescriptor(kOfxImageEffectContextGeneral);
    EXPECT_EQ(ClipNames(d), (Strings{"Output", "Source", "Motion Vectors"}));
    // Unlike the Output of Vorlane3, this one has no Optional line, and the tile setting is
    // written on each clip as well as on the plug-in.
    EXPECT_EQ(Dump(d->FindClip("Output")->props, kSkipClip),
              "OfxImageEffectPropSupportedComponents=OfxImageComponentRGBA,\nOfxImageEffectPropSupportsTiles=0,\n");
    for (const char* clip : {"Source", "Motion Vectors"})
        EXPECT_EQ(Dump(d->FindClip(clip)->props, kSkipClip),
                  "OfxImageClipPropOptional=0,\nOfxImageEffectPropSupportedComponents=OfxImageComponentRGBA,\n"
                  "OfxImageEffectPropSupportsTiles=0,\nOfxImageEffectPropTemporalClipAccess=0,\n");
    EXPECT_EQ(ParamNames(d), (Strings{"valMBAmount", "valMaxDisplace", "valVecScaleX", "valVecScaleY", "Main"}));
    struct Expect {
        const char* name;
        const char* label;
        const char* hint;
        // Default, minimum and maximum in that order, so 64,0,10000 stands for a default of 64
        // within 0 to 10000.
        const char* range;
    } expect[] = {
        {"valMBAmount", "Blur Amount", "Value: amount of MotionBlur", "0.5,-2,10"},
        {"valMaxDisplace", "Max Displacement", "Value: Max Displacement", "64,0,10000"},
        {"valVecScaleX", "Vector Scale X", "Value: Vector Scale X", "1,-2,10"},
        {"valVecScaleY", "Vector Scale Y", "Value: Vector Scale Y", "1,-2,10"},
    };
    for (const Expect& e : expect) {
        PropertySet& p = d->FindParam(e.name)->props;
        EXPECT_EQ(p.GetString(kOfxPropLabel), e.label);
        EXPECT_EQ(p.GetString(kOfxParamPropHint), e.hint);
        // Here the script name equals the parameter name in all four rows, without the shortened
        // forms Vorlane3 uses.
        EXPECT_EQ(p.GetString(kOfxParamPropScriptName), e.name);
        EXPECT_EQ(p.GetString(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
        char range[64];
        snprintf(range, sizeof range, "%g,%g,%g", p.GetDouble(kOfxParamPropDefault), p.GetDouble(kOfxParamPropMin),
                 p.GetDouble(kOfxParamPropMax));
        EXPECT_EQ(std::string(range), e.range) << e.name;
        // The displayed range must equal the hard limits, so the slider can reach whatever the
        // parameter accepts.
        EXPECT_EQ(p.GetDouble(kOfxParamPropDisplayMin), p.GetDouble(kOfxParamPropMin));
        EXPECT_EQ(p.GetDouble(kOfxParamPropDisplayMax), p.GetDouble(kOfxParamPropMax));
        // The context was described twice, so a default that was appended instead of replaced
        // would have two entries.
        EXPECT_EQ(p.Dimension(kOfxParamPropDefault), 1);
    }
    // This page has no skip-column entries; the parameters simply follow their order of
    // definition.
    EXPECT_EQ(d->FindParam("Main")->props.GetStrings(kOfxParamPropPageChild),
              (Strings{"valMBAmount", "valMaxDisplace", "valVecScaleX", "valVecScaleY"}));
}

}  // namespace describe_test
