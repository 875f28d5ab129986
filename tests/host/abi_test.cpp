// Our OpenFX declarations against the binary layout every host expects.
#include <gtest/gtest.h>

#include <cstddef>

#include "ofx/api/ofxapi.h"

namespace abi_test
{

namespace {
// Offsets are counted in pointer sizes so that the same checks hold for 32-bit and 64-bit builds.
const size_t P = sizeof(void*);
}

TEST(Abi, RecordsLayOutAsTheInterfaceSays)
{
    // plug-in record: api, version (padded to a pointer on x86-64), identifier, major, minor, setHost, main
    EXPECT_EQ(offsetof(OfxPlugin, pluginApi), 0u);
    EXPECT_EQ(offsetof(OfxPlugin, apiVersion), P);
    EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 2 * P);
    EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMajor), 3 * P);
    EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMinor), 3 * P + 4);
    // The two 4-byte version numbers fill 8 bytes, so no padding is needed before this pointer at
    // either size.
    EXPECT_EQ(offsetof(OfxPlugin, setHost), 3 * P + 8);
    EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 4 * P + 8);
    // Five pointer-sized steps and 8 bytes: 5 * 8 + 8 = 48, or 5 * 4 + 8 = 28.
    EXPECT_EQ(sizeof(OfxPlugin), P == 8 ? 48u : 28u);
    EXPECT_EQ(offsetof(OfxHost, fetchSuite), P);
    EXPECT_EQ(sizeof(OfxRectI), 16u);
    EXPECT_EQ(sizeof(OfxRectD), 32u);
    EXPECT_EQ(offsetof(OfxRectD, y2), 24u);
}

// A suite is a table of function pointers that is called by position, so a misplaced declaration
// would call a different function. The size gives the number of members, and an offset of n * P
// means n members come before.
TEST(Abi, SuitesHaveEveryMemberInOrder)
{
    EXPECT_EQ(sizeof(OfxImageEffectSuiteV1), 13 * P);
    EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, abort), 8 * P);
    // Offset 12 of 13 members makes this the last one.
    EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryUnlock), 12 * P);
    EXPECT_EQ(sizeof(OfxPropertySuiteV1), 18 * P);
    EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetString), 9 * P);
    EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDoubleN), 14 * P);
    EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDimension), 17 * P);
    EXPECT_EQ(sizeof(OfxParameterSuiteV1), 18 * P);
    EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetValue), 4 * P);
    EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetValueAtTime), 5 * P);
    EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditEnd), 17 * P);
    EXPECT_EQ(sizeof(OfxMemorySuiteV1), 2 * P);
    EXPECT_EQ(sizeof(OfxMultiThreadSuiteV1), 9 * P);
    EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, multiThreadNumCPUs), P);
    EXPECT_EQ(sizeof(OfxMessageSuiteV1), P);
    EXPECT_EQ(sizeof(OfxInteractSuiteV1), 3 * P);
}

}  // namespace abi_test
