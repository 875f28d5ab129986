#pragma once
// Where and how each frame's file is written, decided once for every frame before the first
// render and then followed as decided: a link is followed once, here, and no frame's write looks
// again at what an earlier frame of the run made (a link that led nowhere when the run began is
// replaced even once a file of the run stands where it leads).
#include <sys/types.h>

#include <string>
#include <vector>

namespace ofxrender {

enum class WriteWay {
    // No file of that name (or a link that leads nowhere): the frame is made whole beside it and
    // renamed onto the name.
    New,
    // A file that a new one renamed onto its name replaces without the user seeing a difference
    // but the bytes: the name may be replaced in its folder (the sticky rule), the file has one
    // link and no extended attributes (an ACL), and its owner and group are the user's or the
    // user is root and sets them back. The new file takes its permission bits.
    Replace,
    // Any other file: truncated and written where it is, as cp does, so that it keeps its owner,
    // group, mode, links and attributes; a failure part-way leaves it incomplete.
    InPlace,
    // A device or a pipe: it takes the bytes as they come.
    Device,
};

struct OutputPlan {
    std::string path;  // the name as given, for messages
    // Where the file is: its folder as a path (relative where the name given is, so that a
    // current folder of any depth works), and that folder as it was when planned.
    std::string folder;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string name;  // the file's name in that folder: the one given, or where a link leads
    long nameMax = 255;
    WriteWay way = WriteWay::New;
    // Replace and InPlace: the file written over.
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    // Replace: what the new file takes of the one it replaces.
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool restoreOwner = false;  // a new file would have another owner or group
};

// Plans the write of one file named `path`: false with the reason in `error` ("the folder x does
// not exist", "x is a folder", ...). `frameNote` (" (frame 7)") follows the folder's name in a
// reason about the folder.
bool PlanOutput(const std::string& path, const std::string& frameNote, OutputPlan* plan, std::string* error);

// A file of its own, planned alone: false with "cannot write PATH: REASON" in `error`.
bool PlanAlone(const std::string& path, OutputPlan* plan, std::string* error);

// Plans every frame of an output pattern, first..last, before the first render: each file's folder
// exists and takes new files, its name fits the folder and the system, a file of that name is not
// a folder and can be written over, a link leads to such a file (or nowhere), and no two frames
// come to one file. False with "--output \"PATTERN\": REASON" in `error`.
bool PlanOutputs(const std::string& pattern, int first, int last, std::vector<OutputPlan>* plans, std::string* error);

}  // namespace ofxrender
