#pragma once
// A new file made to take the place of an old one, and given what a user sees of the old one:
// owner, group, permission bits, ACL and every other extended attribute, as careful copy tools do.
// Nothing is predicted: the two files are compared once it is done, and only a match counts.
#include <sys/stat.h>

namespace ofxrender
{

// Gives the file open as `fresh` what the file open as `old` (whose fstat is `was`) has, then
// compares them: their owners, groups and permission bits, and the names and values of their
// extended attributes. True where they match; false where the system would not make them match
// (another user's group, a set-group-ID bit dropped, an attribute it will not set or remove) or an
// attribute could not be read.
bool MadeToMatch(int fresh, int old, const struct stat& was);

}  // namespace ofxrender
