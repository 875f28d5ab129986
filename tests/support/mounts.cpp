#include "tests/support/mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/runprogram.h"

namespace
{

// Empty once this thread, and the processes it starts, mount in a namespace of their own whose
// mounts reach no other; else why they cannot.
const std::string& PrivateMounts()
{
    static const std::string why = []() -> std::string {
        if (geteuid() != 0) return "mounting needs root";
        if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("the mounts cannot be kept from the machine's: ") + std::strerror(errno);
        return "";
    }();
    return why;
}

// The path of program `name` in the folders a system keeps such programs in, or "".
std::string FindProgram(const char* name)
{
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// What a program that failed said, for a skip reason.
std::string Said(const ProgramResult& r)
{
    std::string said = r.err.empty() ? r.out : r.err;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said.empty() ? "exit code " + std::to_string(r.exitCode) : said;
}

// A field of the kernel's mount list as the text it stands for: a backslash and three octal
// digits are the byte they give.
std::string Unescaped(const std::string& field)
{
    std::string text;
    auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            text += (char)((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Makes a file system of a few megabytes with `mkfs` (and its `mkfsOptions`) in an image in
// `folder`, and mounts it through a loop device with `mountOptions`: empty with its root folder
// (ending in '/') in `root`, else why not.
std::string MountImage(const TempFolder& folder, const char* mkfs, const std::vector<std::string>& mkfsOptions,
                       const std::vector<std::string>& mountOptions, const char* packages, std::string* root)
{
    std::string why = PrivateMounts();
    if (!why.empty()) return why;
    const std::string make = FindProgram(mkfs), mountProgram = FindProgram("mount");
    if (make.empty() || mountProgram.empty())
        return std::string(mkfs) + " or mount is missing (packages " + packages + ", mount)";
    const std::string image = folder / "image", dir = folder / "mounted";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, 16 << 20) == 0;
    if (fd >= 0) close(fd);
    if (!made || mkdir(dir.c_str(), 0755) != 0)
        return "cannot make the image and its folder in " + folder.Path() + ": " + std::strerror(errno);
    ProgramRun run;
    run.argv = {make};
    run.argv.insert(run.argv.end(), mkfsOptions.begin(), mkfsOptions.end());
    run.argv.push_back(image);
    ProgramResult r = RunProgram(run);
    if (r.exitCode != 0) return std::string(mkfs) + " failed: " + Said(r);
    run.argv = {mountProgram};
    run.argv.insert(run.argv.end(), mountOptions.begin(), mountOptions.end());
    run.argv.insert(run.argv.end(), {image, dir});
    r = RunProgram(run);
    if (r.exitCode != 0) return "cannot mount an image through a loop device here: " + Said(r);
    *root = dir + "/";
    return "";
}

}  // namespace

ScratchExt4::ScratchExt4(const std::string& options, const std::string& within,
                         const std::vector<std::string>& mkfsOptions)
    : folder(within.empty() ? ::testing::TempDir() : within)
{
    std::vector<std::string> mkfs = {"-q", "-F", "-E", "nodiscard"};
    mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
    why = MountImage(folder, "mkfs.ext4", mkfs, {"-o", "loop," + options}, "e2fsprogs", &root);
}

ScratchExt4::~ScratchExt4()
{
    // detached at once, even from a program still running in it; its loop device goes with it
    if (!root.empty()) umount2(root.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::string& file, const std::string& over) : over(over)
{
    why = PrivateMounts();
    if (!why.empty()) return;
    if (mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = "cannot bind " + file + " over " + over + ": " + std::strerror(errno);
        return;
    }
    mounted = true;
}

BindMount::~BindMount()
{
    if (mounted) umount2(over.c_str(), MNT_DETACH);
}

ScratchExFat::ScratchExFat()
{
    // the FUSE program needs its device as root does
    if (access("/dev/fuse", R_OK | W_OK) != 0 && geteuid() == 0) {
        why = std::string("no FUSE here (/dev/fuse: ") + std::strerror(errno) + ")";
        return;
    }
    if (FindProgram("mount.exfat-fuse").empty()) {
        why = "mount.exfat-fuse is missing (package exfat-fuse)";
        return;
    }
    why = MountImage(folder, "mkfs.exfat", {}, {"-t", "exfat-fuse", "-o", "loop"}, "exfatprogs", &root);
}

ScratchExFat::~ScratchExFat()
{
    // the FUSE program ends once its drive is unmounted; the loop device goes with it
    if (!root.empty()) umount2(root.c_str(), MNT_DETACH);
}

OverlayMount::OverlayMount(const std::string& within, const std::string& upperWithin)
    : folder(within.empty() ? ::testing::TempDir() : within)
{
    if (!upperWithin.empty()) upperFolder = std::make_unique<TempFolder>(upperWithin);
    const std::string& upperBase = upperFolder ? upperFolder->Path() : folder.Path();
    lower = folder / "lower/";
    merged = folder / "merged";
    upper = upperBase + "upper";
    work = upperBase + "work";
    for (const std::string& dir : {lower, merged, upper, work})
        if (mkdir(dir.c_str(), 0755) != 0 || chmod(dir.c_str(), 0755) != 0)
            why = "cannot make " + dir + ": " + std::strerror(errno);
    for (const std::string& dir : {folder.Path(), upperBase}) chmod(dir.c_str(), 0755);
    if (why.empty()) why = PrivateMounts();
}

bool OverlayMount::Mount()
{
    if (!why.empty()) return false;
    // Each layer given alone ("lowerdir+"), so that a path may hold what the options of a mount
    // call would read as separators (',' and ':').
    const std::string lowerDir = lower.substr(0, lower.size() - 1);
    const int fs = fsopen("overlay", FSOPEN_CLOEXEC);
    if (fs < 0) {
        why = std::string("no overlay file system here: ") + std::strerror(errno);
        return false;
    }
    const char* failed = nullptr;
    const auto set = [&](const char* key, const std::string& value) {
        if (!failed && fsconfig(fs, FSCONFIG_SET_STRING, key, value.c_str(), 0) != 0) failed = key;
    };
    set("lowerdir+", lowerDir);
    set("upperdir", upper);
    set("workdir", work);
    if (!failed && fsconfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0) failed = "its creation";
    const int mnt = failed ? -1 : fsmount(fs, FSMOUNT_CLOEXEC, 0);
    if (!failed && mnt < 0) failed = "fsmount";
    const int moved = mnt < 0 ? -1 : move_mount(mnt, "", AT_FDCWD, merged.c_str(), MOVE_MOUNT_F_EMPTY_PATH);
    if (!failed && moved != 0) failed = "move_mount";
    const int lost = errno;
    if (mnt >= 0) close(mnt);
    close(fs);
    if (failed) {
        why = std::string("cannot mount an overlay here (") + failed + "): " + std::strerror(lost);
        return false;
    }
    root = merged + "/";
    return true;
}

OverlayMount::~OverlayMount()
{
    if (!root.empty()) umount2(merged.c_str(), MNT_DETACH);
}

std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    std::ifstream list("/proc/thread-self/mountinfo");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point) points.push_back(Unescaped(point));
    }
    return points;
}
