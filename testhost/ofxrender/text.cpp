/*
 * Builds the short strings that messages and listings are made of. The functions keep no state and
 * return new strings; ContextName and CannotWrite rest on the more general WithoutPrefix and
 * Cannot.
 */
#include "testhost/ofxrender/text.h"

#include <cstdio>
#include <cstring>

namespace ofxrender
{

const char kContextPrefix[] = "OfxImageEffectContext";

std::string Listed(const std::vector<std::string>& texts, const char* separator)
{
    std::string s;
    for (std::size_t i = 0; i < texts.size(); ++i) s += (i ? separator : "") + texts[i];
    return s;
}

std::string WithoutPrefix(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return text.compare(0, n, prefix) == 0 ? text.substr(n) : text;
}

// "OfxImageEffectContextGeneral" gives "General"; a name without the prefix passes through.
std::string ContextName(const std::string& context)
{
    const std::string name = WithoutPrefix(context, kContextPrefix);
    return name.empty() ? context : name;
}

std::string Cannot(const std::string& action, const std::string& reason) { return "cannot " + action + ": " + reason; }

std::string CannotWrite(const std::string& path, const std::string& reason) { return Cannot("write " + path, reason); }

std::string OneLine(const std::string& text)
{
    std::string line = text;
    // The cast keeps bytes of 0x80 and up, as in UTF-8 letters, from counting as negative and so
    // becoming spaces.
    for (char& c : line)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return line;
}

std::string NumberText(double value)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", value);
    return b;
}

}  // namespace ofxrender
