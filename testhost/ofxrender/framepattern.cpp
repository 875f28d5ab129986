#include "testhost/ofxrender/framepattern.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ofxrender {

std::vector<FrameField> FrameFields(const std::string& pattern)
{
    std::vector<FrameField> fields;
    // only "%d" and "%0Nd" (or "%Nd") count, so nothing else of the text is read as a format
    for (std::size_t p = pattern.find('%'); p != std::string::npos;) {
        if (p + 1 < pattern.size() && pattern[p + 1] == '%') {
            p = pattern.find('%', p + 2);  // a "%" of the name
            continue;
        }
        std::size_t e = p + 1;
        while (e < pattern.size() && std::isdigit((unsigned char)pattern[e])) ++e;
        if (e < pattern.size() && pattern[e] == 'd') {
            // a width too long to hold in an int counts as the largest one
            const int width =
                e - p - 1 > 9 ? 999999999 : (e > p + 1 ? std::atoi(pattern.substr(p + 1, e - p - 1).c_str()) : 0);
            fields.push_back({p, e + 1 - p, width});
            p = pattern.find('%', e + 1);
        } else {
            p = pattern.find('%', p + 1);
        }
    }
    return fields;
}

namespace {
// Text between fields, with "%" for each "%%" (paired from the left, as FrameFields reads them).
void AppendLiteral(const std::string& pattern, std::size_t from, std::size_t to, std::string* path)
{
    for (std::size_t i = from; i < to; ++i) {
        *path += pattern[i];
        if (pattern[i] == '%' && i + 1 < to && pattern[i + 1] == '%') ++i;
    }
}
}  // namespace

std::string ExpandPattern(const std::string& pattern, int number)
{
    std::string path;
    std::size_t done = 0;
    for (const FrameField& f : FrameFields(pattern)) {
        const std::string conversion = pattern.substr(f.pos, f.length);
        std::vector<char> num((std::size_t)(f.width < 1000000 ? f.width : 1000000) + 16);
        std::snprintf(num.data(), num.size(), conversion.c_str(), number);
        AppendLiteral(pattern, done, f.pos, &path);
        path += num.data();
        done = f.pos + f.length;
    }
    AppendLiteral(pattern, done, pattern.size(), &path);
    return path;
}

}  // namespace ofxrender
