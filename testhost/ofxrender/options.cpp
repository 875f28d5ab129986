/*
 * Turns the command line into an Options in one pass from left to right, with the struct's
 * defaults standing for whatever is not given. Each value is checked for its form as it is taken,
 * and the first fault ends the pass with its reason in `error`, leaving what was already stored.
 * Whether the plug-in has the clips, parameters or context named is not looked at here.
 */
#include "testhost/ofxrender/options.h"

#include <cstring>

#include "testhost/ofxrender/checks.h"
#include "testhost/ofxrender/text.h"

namespace ofxrender
{

namespace
{

// Splits at the first `sep`, so a later one stays in the value: a=b=c gives a and b=c. An empty
// name (=x) is refused with the outputs untouched, but an empty value (x=) is let through for the
// caller to judge.
bool SplitAt(const std::string& s, char sep, std::string* a, std::string* b)
{
    size_t pos = s.find(sep);
    if (pos == std::string::npos || pos == 0) return false;
    *a = s.substr(0, pos);
    *b = s.substr(pos + 1);
    return true;
}

}  // namespace

// Where an option that holds one value is repeated, the last one stands, while --source, --clip
// and --param add an entry each time, duplicates included.
bool ParseArgs(int argc, char** argv, Options* o, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value and moves `i` past it, so the loop does not read it
        // again as an option. It is taken whatever it looks like, even with a dash in front.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v, x, y;
        if (a == "--list") {
            o->list = true;
        } else if (a == "--describe") {
            o->describe = true;
        } else if (a == "--context") {
            if (!value(&v)) return false;
            // the context as OpenFX names it ("OfxImageEffectContext" and the name), taken either way;
            // an empty name (an unset variable of a script) takes the default
            if (!v.empty() && v.compare(0, std::strlen(kContextPrefix), kContextPrefix) != 0) v = kContextPrefix + v;
            o->context = v;
        } else if (a == "--source") {
            if (!value(&v)) return false;
            if (v.empty()) {
                *error = "--source: the pattern is empty";
                return false;
            }
            if (!CheckFieldWidths("--source", v, error)) return false;
            o->clips.push_back({"Source", v});
        } else if (a == "--clip" || a == "--param") {
            if (!value(&v)) return false;
            if (!SplitAt(v, '=', &x, &y)) {
                *error = a + (a == "--clip" ? " takes NAME=PATTERN" : " takes NAME=VALUE") + ", not \"" + v + "\"";
                return false;
            }
            // Only a clip needs something after the equals sign; a parameter's empty value is
            // passed on.
            if (a == "--clip" && y.empty()) {
                *error = "--clip \"" + v + "\": the pattern for clip \"" + x + "\" is empty";
                return false;
            }
            if (a == "--clip" && !CheckFieldWidths("--clip \"" + v + "\"", y, error)) return false;
            (a == "--clip" ? o->clips : o->params).push_back({x, y});
        } else if (a == "--frames") {
            if (!value(&v) || !ParseFrameRange(v, &o->first, &o->last, error)) return false;
        } else if (a == "--output") {
            if (!value(&o->output)) return false;
            if (o->output.empty()) {
                *error = "--output: the pattern is empty";
                return false;
            }
        } else if (a == "--png-level") {
            if (!value(&v)) return false;
            // The length is tested first, so 10 and -1 are refused, and one digit is left to
            // convert: '6' - '0' is 6.
            if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
                *error = "--png-level takes a level from 0 to 9, not \"" + v + "\"";
                return false;
            }
            o->pngLevel = v[0] - '0';
        } else if (a == "--depth") {
            if (!value(&v)) return false;
            if (v == "8") {
                o->depth = testhost::Depth::Byte;
            } else if (v == "16") {
                o->depth = testhost::Depth::Short;
            } else if (v == "float") {
                o->depth = testhost::Depth::Float;
            } else {
                *error = "--depth takes 8, 16 or float, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--size") {
            if (!value(&v) || !ParseSize(v, &o->width, &o->height, error)) return false;
        } else if (a == "--host") {
            if (!value(&o->hostName)) return false;
        } else if (a == "--timing") {
            o->timing = true;
        } else if (a == "-h" || a == "--help") {
            // whatever else is given
            o->help = true;
            // Returns before the test for a missing plug-in, and arguments after this one are not
            // read. A fault in an earlier argument has already ended the pass.
            return true;
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (o->plugin.empty()) {
            // An empty argument lands here too and leaves the name empty, so it counts as no
            // plug-in given.
            o->plugin = a;
        } else {
            *error = "more than one plug-in given (" + o->plugin + ", " + a + ")";
            return false;
        }
    }
    if (o->plugin.empty()) {
        *error = "no plug-in given";
        return false;
    }
    return true;
}

}  // namespace ofxrender
