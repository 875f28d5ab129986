#pragma once
// The small pieces of text ofxrender's messages and listings are made of.
#include <string>
#include <vector>

namespace ofxrender
{

// OpenFX names a context "OfxImageEffectContext" and the name the user gives --context.
extern const char kContextPrefix[];

// The texts one after another with `separator` between them ("a, b, c").
std::string Listed(const std::vector<std::string>& texts, const char* separator = ", ");
// `text` without `prefix` where it begins with it, else as it is.
std::string WithoutPrefix(const std::string& text, const char* prefix);
// A context as the user names it with --context ("General"; the OpenFX prefix alone names none,
// and stays as it is).
std::string ContextName(const std::string& context);
// The one line of what could not be done: "cannot ACTION: REASON" ("cannot use the folder out: ...").
std::string Cannot(const std::string& action, const std::string& reason);
// Of a file that could not be written: "cannot write PATH: REASON".
std::string CannotWrite(const std::string& path, const std::string& reason);
// `text` on one line: every control character (a newline) a space.
std::string OneLine(const std::string& text);
// A number as %g writes it, as a parameter's range is shown.
std::string NumberText(double value);

}  // namespace ofxrender
