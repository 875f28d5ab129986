/*
 * Checks an image's size against the limits, so that a reader can refuse a header before it
 * allocates the pixels.
 */
#include "testhost/ofxrender/imagesize.h"

namespace ofxrender
{

bool CheckImageSize(long long width, long long height, const std::string& what, std::string* error)
{
    if (width < 1 || height < 1) {
        *error = what + ": an image needs at least one pixel each way";
        return false;
    }
    // The sides are tested first, so sizes over the side limit are never multiplied.
    if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return true;
    *error = what + ": " + std::to_string(width) + "x" + std::to_string(height) + " is too large (at most " +
             std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels)";
    return false;
}

}  // namespace ofxrender
