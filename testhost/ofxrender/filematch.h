#pragma once
// A new file made to take the place of an old one, and given what a user sees of the old one:
// owner, group, permission bits, the file flags a user sets (chattr: nodump, noatime...), ACL and
// every other extended attribute, as careful copy tools do. Nothing is predicted: the two files
// are compared once it is done, and only a match counts.
#include <sys/stat.h>

namespace ofxrender
{

enum class Match {
    Matches,
    // The system will not make the two match (another user's group, a set-group-ID bit dropped,
    // an attribute or flag it will not set or remove), or what the old one has cannot be read:
    // the frame is to be written in place instead.
    Refused,
    // Giving the new file what the old one has failed for want of room (a full disk, a quota) or
    // through a failing disk: the new file cannot be made right now, and the old one is to be kept.
    Failed,
};

// Gives the file open as `fresh` what the file open as `old` (whose fstat is `was`) has, then
// compares them: their owners, groups and permission bits, the flags a user sets, and the names
// and values of their extended attributes. On Match::Failed, the errno is in `failure`.
Match MadeToMatch(int fresh, int old, const struct stat& was, int* failure);

// Whether a call's failure with `why` is the system's refusal (a permission, a thing it does not
// do, a value it does not take) rather than one of the moment (no room, a quota, an I/O error).
bool IsRefusal(int why);

}  // namespace ofxrender
