#pragma once
// Which file each frame is and how it will be written, decided for every frame before the first
// render. A plan keeps only what identifies the file (its folder, and what stood at its name: a
// device and inode, or nothing) and the way chosen; all else (mode, owner, group, attributes) is
// taken from what stands at the name when the frame is written, which must then still be what was
// planned (outputfile.h). A link is followed once, here: a link that led nowhere when the run
// began is replaced even once a file of the run stands where it leads.
#include <sys/types.h>

#include <string>
#include <vector>

#include "testhost/ofxrender/entryid.h"

namespace ofxrender
{

enum class WriteWay {
    // Nothing at the name: the frame is made beside it and put there, never over a file that
    // appeared there meanwhile.
    MakeNew,
    // A link that leads nowhere: the frame is made beside it and takes the link's place.
    ReplaceDanglingLink,
    // A file the user may replace (the sticky rule) with one link, in a folder that takes new
    // files and renames (not append-only): the frame is made beside it, given its owner, group,
    // permission bits, file flags and extended attributes, and renamed onto it only where the two
    // then match; else written in place.
    Replace,
    // Any other file: truncated and written where it is, as cp does, so that it keeps its owner,
    // group, mode, links and attributes; a failure part-way leaves it incomplete.
    InPlace,
    // A device or a pipe: it takes the bytes as they come.
    Device,
};

// A name in a folder, and what stood there when planned.
struct PlannedEntry {
    // The folder as a path (relative where the name given is, so that a current folder of any
    // depth works), and the folder it was.
    std::string folder;
    EntryId folderId;
    std::string name;
    bool exists = false;  // and then what it was
    EntryId id;
};

struct OutputPlan {
    std::string path;  // the name as given, for messages
    WriteWay way = WriteWay::MakeNew;
    // What is written: the name given, or the file or device a link given leads to.
    PlannedEntry file;
    // The link given, where `file` is where it leads (throughLink).
    bool throughLink = false;
    PlannedEntry link;
    long nameMax = 255;  // of file's folder, for a name made beside it
};

// Plans the write of one file named `path`: false with the reason in `error` ("the folder x does
// not exist", "x is a folder", ...). `frameNote` (" (frame 7)") follows the folder's name in a
// reason about the folder.
bool PlanOutput(const std::string& path, const std::string& frameNote, OutputPlan* plan, std::string* error);

// A path's folder ("." for a name alone, "/" for a name in the root) and its name in it.
void SplitPath(const std::string& path, std::string* folder, std::string* name);

// A file of its own, planned alone: false with "cannot write PATH: REASON" in `error`.
bool PlanAlone(const std::string& path, OutputPlan* plan, std::string* error);

// Plans every frame of an output pattern, first..last, before the first render: each file's folder
// exists and takes new files where a new one is to be made (an append-only one only where it makes
// unnamed files), its name fits the folder and the system, a file of that name is not a folder nor
// a socket and can be written over (writable.h), a link leads to such a file (or nowhere, in a
// folder where it can be replaced), and no two frames come to one file. False with
// "--output \"PATTERN\": REASON".
bool PlanOutputs(const std::string& pattern, int first, int last, std::vector<OutputPlan>* plans, std::string* error);

}  // namespace ofxrender
