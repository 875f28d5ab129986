#include "tests/host/ofxrender/exfatdrive.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/mounts.h"
#include "tests/support/runprogram.h"

namespace
{

std::string FindProgram(const char* name)
{
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::string Said(const ProgramResult& r)
{
    std::string said = r.err.empty() ? r.out : r.err;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said.empty() ? "exit code " + std::to_string(r.exitCode) : said;
}

}  // namespace

ExFatDrive::ExFatDrive()
{
    if (geteuid() != 0) {
        why = "mounting needs root";
        return;
    }
    const std::string mkfs = FindProgram("mkfs.exfat"), fuse = FindProgram("mount.exfat-fuse"),
                      mountProgram = FindProgram("mount");
    if (mkfs.empty() || fuse.empty() || mountProgram.empty()) {
        why = "mkfs.exfat or mount.exfat-fuse is missing (packages exfatprogs, exfat-fuse)";
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why = std::string("no FUSE here (/dev/fuse: ") + std::strerror(errno) + ")";
        return;
    }
    const std::string image = folder / "exfat.img", dir = folder / "mounted";
    // A bind mount of the image over itself takes this process into the mount namespace of its
    // own that every test mount is made in, so that the drive is never the machine's.
    {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool made = fd >= 0 && ftruncate(fd, 16 << 20) == 0;
        if (fd >= 0) close(fd);
        if (!made || mkdir(dir.c_str(), 0755) != 0) {
            why = "cannot make the image and its folder in " + folder.Path() + ": " + std::strerror(errno);
            return;
        }
        BindMount own(image, image);
        if (!own.Unavailable().empty()) {
            why = own.Unavailable();
            return;
        }
    }
    ProgramRun run;
    run.argv = {mkfs, image};
    ProgramResult r = RunProgram(run);
    if (r.exitCode != 0) {
        why = "mkfs.exfat failed: " + Said(r);
        return;
    }
    run.argv = {mountProgram, "-t", "exfat-fuse", "-o", "loop", image, dir};
    r = RunProgram(run);
    if (r.exitCode != 0) {
        why = "cannot mount an exFAT image through FUSE and a loop device here: " + Said(r);
        return;
    }
    root = dir + "/";
}

ExFatDrive::~ExFatDrive()
{
    // the FUSE program ends once its drive is unmounted; the loop device goes with it
    if (!root.empty()) umount2(root.c_str(), MNT_DETACH);
}
