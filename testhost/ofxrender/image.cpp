/*
 * Tells a file's format from its name, words the reason for an unsupported one, and converts
 * between images and host frames. Both conversions turn the rows over, so a picture taken there
 * and back stays upright.
 */
#include "testhost/ofxrender/image.h"

#include <cctype>
#include <cstring>

namespace ofxrender {

namespace {

// `suffix` must be given in lower case: only the characters of `s` are lowered before they are
// compared.
bool EndsWith(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

}  // namespace

FileFormat FormatOf(const std::string& path)
{
    return EndsWith(path, ".png") ? FileFormat::Png : EndsWith(path, ".exr") ? FileFormat::Exr : FileFormat::Other;
}

bool HaveExr()
{
#ifdef VORLANE_HAVE_EXR
    return true;
#else
    return false;
#endif
}

std::string UnsupportedFileReason(const std::string& path, const char* kind, bool haveExr)
{
    if (haveExr) return std::string("unsupported ") + kind + " file (use .png or .exr)";
    // Reached only without EXR support, so an .exr name gets the remedy and any other name is told
    // of .png alone.
    if (FormatOf(path) == FileFormat::Exr)
        return "this build reads and writes PNG only; install libopenexr-dev and build again";
    return std::string("unsupported ") + kind + " file (use .png)";
}

testhost::Frame ToFrame(const Image& image, testhost::Depth depth, int channels)
{
    testhost::Frame f = testhost::Frame::MakeToFill(image.width, image.height, depth, channels);
    for (int y = 0; y < image.height; ++y) {
        // Four channels go over a row at a time; in an image 1080 high, frame row 0 takes image
        // row 1079. A width of 0 has no first pixel to point at, and falls through to a loop that
        // does nothing.
        if (channels == 4 && image.width > 0) {
            f.SetRow(y, image.Pixel(0, image.height - 1 - y));
            continue;
        }
        for (int x = 0; x < image.width; ++x) f.Set(x, y, 0, image.Pixel(x, image.height - 1 - y)[3]);
    }
    return f;
}

Image FromFrame(const testhost::Frame& frame)
{
    Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.depth = frame.depth;
    image.rgba.resize((size_t)frame.width * frame.height * 4);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            float* p = image.Pixel(x, frame.height - 1 - y);
            if (frame.channels == 1) {
                // Alpha gets the value too, which is where ToFrame looks for it when it makes a
                // one-channel frame.
                p[0] = p[1] = p[2] = p[3] = frame.Get(x, y, 0);
            } else {
                for (int c = 0; c < 4; ++c) p[c] = frame.Get(x, y, c);
            }
        }
    return image;
}

}  // namespace ofxrender
