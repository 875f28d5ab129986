// ofxrender's checks of option values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "testhost/ofxrender/checks.h"

namespace checks_test
{

using namespace ofxrender;

// A leading minus belongs to the number and the next one separates, so "-5--3" runs from -5 to -3
// and "-2-2" from -2 to 2. Numbers stop at seven digits, and a range at 100000 frames: "1-100000"
// passes and "1-100001" does not.
TEST(Checks, FrameRanges)
{
    struct Case {
        const char* text;
        bool ok;
        int first, last;
    } cases[] = {
        {"1-5", true, 1, 5},       {"7", true, 7, 7},          {"-5--3", true, -5, -3},     {"-2-2", true, -2, 2},
        {"9999999", true, 9999999, 9999999},                   {"1-100000", true, 1, 100000},
        {"", false, 0, 0},         {"-", false, 0, 0},         {"1-", false, 0, 0},         {"-1-", false, 0, 0},
        {"+3", false, 0, 0},       {" 3", false, 0, 0},        {"3 ", false, 0, 0},         {"1-5x", false, 0, 0},
        {"5-3", false, 0, 0},      {"10000000", false, 0, 0},  {"1-99999999999", false, 0, 0},
        {"1-100001", false, 0, 0}, {"99999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        int first = 0, last = 0;
        std::string error;
        EXPECT_EQ(ParseFrameRange(c.text, &first, &last, &error), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(last, c.last) << c.text;
        } else {
            // A refusal has to say why; the two numbers are not checked then.
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(Checks, SizesParametersAndOutputPatterns)
{
    int w = 0, h = 0;
    std::string error;
    // Exactly the limit of 67108864 pixels. One row more, 16384x4097, keeps both sides in range
    // and is refused for its area.
    EXPECT_TRUE(ParseSize("16384x4096", &w, &h, &error));
    EXPECT_EQ(w * h, 16384 * 4096);
    for (const char* bad : {"16385x2", "16384x4097", "1x5", "5x", "x5", "5x5x", "-5x5", "99999999999x2"})
        EXPECT_FALSE(ParseSize(bad, &w, &h, &error)) << bad;
    // The product, 10000000000, does not fit a 32-bit int.
    EXPECT_FALSE(CheckImageSize(100000, 100000, "x.png", &error));
    EXPECT_EQ(error, "x.png: 100000x100000 is too large (at most 16384 pixels a side and 67108864 pixels)");

    // The bounds are inclusive: 10 passes in a range that ends at 10.
    EXPECT_TRUE(CheckParamValue("a", "10", 10, true, -2, 10, &error));
    // With the range flag false, the bounds 0 and 0 are ignored.
    EXPECT_TRUE(CheckParamValue("a", "1e300", 1e300, false, 0, 0, &error));
    // NaN compares false with both bounds, so a plain "below or above" test would let it through.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -2.5, 10.01})
        EXPECT_FALSE(CheckParamValue("valMBAmount", "x", bad, true, -2, 10, &error)) << bad;
    // The refused value exactly as given, never rounded into the range it was refused by.
    EXPECT_FALSE(CheckParamValue("valMBAmount", "-2.0000001", -2.0000001, true, -2, 10, &error));
    EXPECT_EQ(error, "valMBAmount takes a number from -2 to 10, not -2.0000001");

    EXPECT_TRUE(CheckOutputPattern("o.png", 3, 3, &error));  // one frame needs no field
    // The extension may be in capitals, and a field width of 16 is the widest accepted here; 17 is
    // refused below.
    EXPECT_TRUE(CheckOutputPattern("o.%016d.PNG", 1, 9, &error));
    // Two frames would be written to the same name.
    EXPECT_FALSE(CheckOutputPattern("o.png", 1, 2, &error));
    EXPECT_FALSE(CheckOutputPattern("o.%017d.png", 1, 2, &error));
    EXPECT_FALSE(CheckOutputPattern("o.%04d.tif", 1, 2, &error));
}

}  // namespace checks_test
