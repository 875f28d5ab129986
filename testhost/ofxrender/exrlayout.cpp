/*
 * Decides, from header values alone, which channels ReadExr decodes and where the data window
 * lands in the frame, and tidies OpenEXR's error text. ReadExr calls ChooseExrColour and then
 * PlaceExrWindows before it sizes the image, so a refusal costs no pixel memory. The fromY flag
 * and the placement then steer both of its decoding paths. The functions share no state: each
 * refusal is a false return with its reason in `error`.
 */
#include "testhost/ofxrender/exrlayout.h"

#include <algorithm>

namespace ofxrender
{

namespace
{
// A channel's name as a message shows it: on one line, and cut when long.
std::string Shown(const std::string& name)
{
    const size_t kLongest = 32;
    // A longer name keeps 29 characters, so that with the dots it is 32 long.
    std::string s = name.size() > kLongest ? name.substr(0, kLongest - 3) + "..." : name;
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and turn into '?'.
    for (char& c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return s;
}

// "a, b, c and 12 more": the first few names, so that the line stays one to read.
std::string ChannelNames(const std::vector<ExrChannel>& channels)
{
    if (channels.empty()) return "no channels";
    const size_t kNamed = 8;
    std::string s;
    for (size_t i = 0; i < channels.size() && i < kNamed; ++i) s += (i ? ", " : "") + Shown(channels[i].name);
    if (channels.size() > kNamed) s += " and " + std::to_string(channels.size() - kNamed) + " more";
    return s;
}
}  // namespace

bool ChooseExrColour(const std::vector<ExrChannel>& channels, const std::string& path, bool* fromY, std::string* error)
{
    // The whole name must match: "diffuse.R" is not "R".
    auto find = [&](const char* name) -> const ExrChannel* {
        for (const ExrChannel& c : channels)
            if (c.name == name) return &c;
        return nullptr;
    };
    const ExrChannel *r = find("R"), *g = find("G"), *b = find("B"), *y = find("Y"), *a = find("A");
    std::vector<const ExrChannel*> read;
    *fromY = false;
    // One of the three is enough, and a Y beside them is then ignored.
    if (r || g || b) {
        read = {r, g, b, a};
    } else if (y) {
        // Y with its chroma is a colour picture, which gray would quietly lose
        if (find("RY") || find("BY")) {
            *error = path + ": its colour is stored as luminance and chroma (Y, RY, BY), which ofxrender does not read";
            return false;
        }
        read = {y, a};
        *fromY = true;
    } else if (a && channels.size() == 1) {
        read = {a};
    } else {
        *error = path + ": no channel R, G, B or Y to read (it has " + ChannelNames(channels) + ")";
        return false;
    }
    // Only the channels chosen are checked, so an unsigned integer or subsampled channel that is
    // not read refuses nothing.
    for (const ExrChannel* c : read) {
        if (!c) continue;
        if (c->type == ExrSampleType::Uint) {
            *error = path + ": channel " + c->name + " holds unsigned integers, which ofxrender does not read";
            return false;
        }
        // CoreRead::Unpack relies on this: it steps one sample per pixel.
        if (c->xSampling != 1 || c->ySampling != 1) {
            *error = path + ": channel " + c->name + " is subsampled (" + std::to_string(c->xSampling) + "x" +
                     std::to_string(c->ySampling) + "), which ofxrender does not read";
            return false;
        }
    }
    return true;
}

bool PlaceExrWindows(const ExrBox& display, const ExrBox& data, const std::string& path, ExrPlacement* out,
                     std::string* error)
{
    // OpenEXR's coordinates are ints: their differences, and the products below, fit a long long
    const long long width = display.maxX - display.minX + 1, height = display.maxY - display.minY + 1;
    if (!CheckImageSize(width, height, path, error)) return false;
    ExrPlacement p;
    p.width = (int)width;
    p.height = (int)height;
    p.x0 = std::max(display.minX, data.minX);
    p.x1 = std::min(display.maxX, data.maxX);
    p.y0 = std::max(display.minY, data.minY);
    p.y1 = std::min(display.maxY, data.maxY);
    // Both ends are inclusive: columns 0..99 against 150..200 give x0 = 150 and x1 = 99, which do
    // not meet.
    p.empty = p.x0 > p.x1 || p.y0 > p.y1;
    if (!p.empty) {
        const long long rowPixels = data.maxX - data.minX + 1, rows = p.y1 - p.y0 + 1;
        // The row limit is tested first, so the product is only formed from a width within it.
        if (rowPixels > kMaxExrRowPixels || rowPixels * rows > kMaxExrReadPixels) {
            *error = path + ": its data window is too large to read: rows of " + std::to_string(rowPixels) +
                     " pixels, " + std::to_string(rows) + " of them over the display window (at most " +
                     std::to_string(kMaxExrRowPixels) + " pixels a row and " + std::to_string(kMaxExrReadPixels) +
                     " pixels)";
            return false;
        }
        // Rows of 3000 pixels give 1048576 / 3000 = 349 a band, or fewer if the overlap is
        // shorter. The minimum of 1 matters, since 0 would select the read straight into the
        // frame.
        if (data.minX < display.minX || data.maxX > display.maxX)
            p.bandRows = (int)std::max(1LL, std::min(rows, kExrBandPixels / rowPixels));
    }
    *out = p;
    return true;
}

std::string ExrMessage(const std::string& what, const std::string& path)
{
    std::string m = what;
    // The form with a leading space goes first, so that `file "x.exr".` becomes `file.` and can
    // match the preamble below.
    for (const std::string& named : {" \"" + path + "\"", "\"" + path + "\""})
        for (size_t at; !path.empty() && (at = m.find(named)) != std::string::npos;) m.erase(at, named.size());
    for (char& c : m)
        if ((unsigned char)c < 0x20) c = ' ';
    // the library says it for each layer of its reader the failure passes through: once is enough
    const std::string preamble = "Cannot read image file. ";
    const size_t first = m.find(preamble);
    // Searching from first + 1 spares the first occurrence.
    for (size_t at; first != std::string::npos && (at = m.find(preamble, first + 1)) != std::string::npos;)
        m.erase(at, preamble.size());
    return m;
}

}  // namespace ofxrender
