/*
 * Checks that two compile-time dispatchers hand a runtime pixel type or channel count to a generic
 * callable as a tag type, and return false for values they do not cover.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kxpixeltypes.h"

namespace pixeltypes_test
{

TEST(PixelTypes, SwitchCoversWorkingTypesOnly)
{
    int seen = -1;
    EXPECT_TRUE(KXWithPixelType(kKXPixelU16, [&](auto tag) {
        using T = typename decltype(tag)::type;
        seen = KXPixelTraits<T>::kType;
    }));
    EXPECT_EQ(seen, kKXPixelU16);
    EXPECT_FALSE(KXWithPixelType(kKXPixelS8, [&](auto) { seen = 99; }));
    // A callable run for the refused type would have left 99.
    EXPECT_EQ(seen, kKXPixelU16);
    int ch = 0;
    EXPECT_TRUE(KXWithChannels(3, [&](auto n) { ch = decltype(n)::value; }));
    EXPECT_EQ(ch, 3);
    EXPECT_FALSE(KXWithChannels(5, [&](auto) {}));
}

}  // namespace pixeltypes_test
