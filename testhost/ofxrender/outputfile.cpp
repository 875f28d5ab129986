#include "testhost/ofxrender/outputfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "testhost/ofxrender/entryid.h"
#include "testhost/ofxrender/filematch.h"
#include "testhost/ofxrender/signals.h"
#include "testhost/ofxrender/text.h"
#include "testhost/ofxrender/writable.h"

namespace ofxrender
{

namespace
{

const char kInPlaceNote[] = " (it was being written in place, and is now incomplete)";
const char kKeptNote[] = " (no room for the new frame beside the one it replaces, which is kept)";

const char kMadeMeanwhile[] = "a file was made at its name during the run, and is left as it is";
const char kReplacedMeanwhile[] = " was replaced during the run, and what replaced it is left as it is";

// What a failure says of the frame it would have replaced: kept where there was no room beside it.
const char* KeptNote(bool replacing, int why) { return replacing && (why == ENOSPC || why == EDQUOT) ? kKeptNote : ""; }

// False with the errno in `failure`; a write that takes nothing fails rather than being tried
// again for ever.
bool WriteAll(int fd, const char* p, std::size_t left, int* failure)
{
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *failure = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        left -= (std::size_t)n;
    }
    return true;
}

// A hidden name beside `name` for the bytes on their way to it, of this process and no other,
// within the folder's name limit.
std::string PartialName(const std::string& name, long nameMax)
{
    static unsigned counter = 0;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".partial-%ld-%u", (long)getpid(), counter++);
    const long room = std::min<long>(nameMax, NAME_MAX) - 1 - (long)std::strlen(suffix);
    // short enough whatever the name, and recognisably the frame's
    std::size_t kept = std::min(name.size(), (std::size_t)std::max<long>(0, std::min<long>(room, 160)));
    // cut between letters, never inside one of several bytes (UTF-8): a file system that keeps
    // names as letters (exFAT, FAT, NTFS) refuses a name that ends in part of one
    while (kept > 0 && kept < name.size() && ((unsigned char)name[kept] & 0xC0) == 0x80) --kept;
    return "." + name.substr(0, kept) + suffix;
}

// Gives `make` hidden names beside `name` until it takes one: it answers 0, or an errno, EEXIST
// for a name that is taken. The name taken is in `hidden`, which is empty on a failure.
template <typename Make>
int WithFreeHiddenName(const std::string& name, long nameMax, std::string* hidden, Make make)
{
    int why = EEXIST;
    for (int attempt = 0; attempt < 100 && why == EEXIST; ++attempt) {
        *hidden = PartialName(name, nameMax);
        why = make(*hidden);
    }
    if (why) hidden->clear();
    return why;
}

// A file being made beside a name, open as `fd`, with its hidden name there (empty while it has
// none). Only the writer made it: with O_EXCL, or as a link of its own.
struct Beside {
    int folder = -1, fd = -1;
    std::string hidden;

    ~Beside() { Discard(); }
    void Discard()
    {
        if (fd >= 0) close(fd);
        fd = -1;
        if (!hidden.empty()) unlinkat(folder, hidden.c_str(), 0);
        hidden.clear();
    }
};

// Makes a file with no name in `folder` that /proc can name once complete, open as `b->fd`.
bool MakeUnnamed(int folder, mode_t mode, Beside* b)
{
    b->folder = folder;
    b->fd = OpenUnnamed(folder, ".", mode);
    return b->fd >= 0;
}

// Makes a file beside `name` in `folder` that no other process writes: unnamed where the file
// system makes one and /proc can name it once complete, else under a hidden name. 0, or an errno
// where neither can be made.
int MakeBeside(int folder, const std::string& name, long nameMax, mode_t mode, Beside* b)
{
    if (MakeUnnamed(folder, mode, b)) return 0;
    const int why = WithFreeHiddenName(name, nameMax, &b->hidden, [&](const std::string& hidden) {
        b->fd = openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return b->fd >= 0 ? 0 : errno;
    });
    if (why) b->fd = -1;
    return why;
}

// Gives the complete file a hidden name where it has none yet, so that its close, which may
// report a failed write, comes before it takes the frame's name.
int NameIt(const std::string& name, long nameMax, Beside* b)
{
    if (!b->hidden.empty()) return 0;
    const std::string self = ProcName(b->fd);
    return WithFreeHiddenName(name, nameMax, &b->hidden, [&](const std::string& hidden) {
        return linkat(AT_FDCWD, self.c_str(), b->folder, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
}

// Renames `hidden` onto an empty file made at `name` for the purpose, once that file is seen to
// be still there: the rename then replaces nothing but it. EEXIST where a file stands at `name`.
// A failure takes the empty file away again (where it is still the one made).
int PutOverPlaceholder(int folder, const std::string& hidden, const std::string& name)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    EntryId made, there;
    const bool known = EntryIdOf(fd, &made);
    const int unknown = known ? 0 : errno;
    const bool still = known && EntryIdAt(folder, name, &there) && SameEntry(made, there);
    // (closed before the rename: a FUSE file system keeps a file that is open when it is replaced
    // under yet another hidden name, until it is closed)
    close(fd);
    if (!still) return known ? EEXIST : unknown;
    if (renameat(folder, hidden.c_str(), folder, name.c_str()) == 0) return 0;
    const int why = errno;
    if (EntryIdAt(folder, name, &there) && SameEntry(made, there)) unlinkat(folder, name.c_str(), 0);
    return why;
}

// Renames `hidden` to `name` where nothing stands at `name`, and never over what does (EEXIST).
int PutWhereNothingIs(int folder, const std::string& hidden, const std::string& name)
{
    if (renameat2(folder, hidden.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename without replacing: a second link is as sure of that.
    if (linkat(folder, hidden.c_str(), folder, name.c_str(), 0) == 0) {
        unlinkat(folder, hidden.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
    // Nor links (exFAT and FAT through FUSE): the name is taken first, by a file of the writer's.
    return PutOverPlaceholder(folder, hidden, name);
}

class Writer
{
public:
    Writer(const OutputPlan& plan, const void* data, std::size_t size, std::string* error)
        : plan(plan), bytes(static_cast<const char*>(data)), size(size), error(error)
    {
    }

    bool Write()
    {
        if (plan.throughLink && !LinkStillPlanned()) return false;
        int folder = -1;
        if (!OpenFolder(plan.file, &folder)) return false;
        bool written = false;
        switch (plan.way) {
        case WriteWay::Device:
            written = WriteThrough(folder, false);
            break;
        case WriteWay::InPlace:
            written = WriteThrough(folder, true);
            break;
        case WriteWay::Replace:
            written = Replace(folder);
            break;
        case WriteWay::MakeNew:
        case WriteWay::ReplaceDanglingLink:
            written = MakeNew(folder);
            break;
        }
        close(folder);
        return written;
    }

private:
    bool Fail(int why, const char* note = "")
    {
        *error = CannotWrite(plan.path, std::strerror(why) + std::string(note));
        return false;
    }
    bool Refuse(const std::string& reason)
    {
        *error = CannotWrite(plan.path, reason);
        return false;
    }

    // The planned folder of `entry`, open as `fd`: refused where another folder stands at its path.
    bool OpenFolder(const PlannedEntry& entry, int* fd)
    {
        *fd = open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*fd < 0) return Fail(errno);
        EntryId id;
        const bool looked = EntryIdOf(*fd, &id);
        const int why = errno;
        if (looked && SameEntry(id, entry.folderId)) return true;
        close(*fd);
        *fd = -1;
        return looked ? Refuse("its folder " + entry.folder + " was replaced during the run") : Fail(why);
    }

    // What stands at `entry`'s name in `folder` now (in `st`) is what was planned there: nothing,
    // or the same link, file or device. `what` names the planned one in a refusal.
    bool StillPlanned(int folder, const PlannedEntry& entry, const char* what, struct stat* st)
    {
        EntryId now;
        const bool exists =
            EntryIdAt(folder, entry.name, &now) && fstatat(folder, entry.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return Fail(errno);
        if (!entry.exists) return !exists || Refuse(kMadeMeanwhile);
        if (!exists) return Refuse(std::string(what) + " was removed during the run");
        if (SameEntry(now, entry.id)) return true;
        return Refuse(what + std::string(kReplacedMeanwhile));
    }
    // How a refusal names what the plan writes.
    const char* Planned() const
    {
        return plan.way == WriteWay::Device                ? "the device it leads to"
               : plan.way == WriteWay::ReplaceDanglingLink ? "the link at its name"
               : plan.throughLink                          ? "the file it leads to"
                                                           : "the file at its name";
    }
    bool StillPlanned(int folder, struct stat* st) { return StillPlanned(folder, plan.file, Planned(), st); }
    bool LinkStillPlanned()
    {
        int folder = -1;
        if (!OpenFolder(plan.link, &folder)) return false;
        struct stat st;
        const bool same = StillPlanned(folder, plan.link, "the link", &st);
        close(folder);
        return same;
    }
    // The file open as `fd` is the planned one (opened after the look, so looked at again).
    bool IsPlanned(int fd)
    {
        EntryId id;
        if (EntryIdOf(fd, &id) && SameEntry(id, plan.file.id)) return true;
        return Refuse(Planned() + std::string(kReplacedMeanwhile));
    }
    // The file or device planned can still be written as the plan checked before the first frame
    // (outputplan.h): refused where it has become what the plan would have refused.
    bool StillWritable(int folder, bool renamedOnto)
    {
        const std::string why = WhyNotWritable(folder, plan.file.name, renamedOnto);
        return why.empty() || Refuse(why);
    }
    bool LookAtFolder(int folder, FolderState* state)
    {
        return ofxrender::LookAtFolder(folder, ".", state) || Fail(errno);
    }

    // Into the file there, as it is: a device, or a file truncated and written in place.
    bool WriteThrough(int folder, bool inPlace)
    {
        struct stat st;
        if (!StillPlanned(folder, &st) || !StillWritable(folder, false)) return false;
        // A file opened in place never waits to be opened: a pipe put at its name since the look
        // would hold the run there, signals and all. What failed to open, or what was opened, is
        // looked at again.
        const int fd = openat(folder, plan.file.name.c_str(),
                              O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (inPlace ? O_NONBLOCK : 0));
        if (fd < 0) {
            const int why = errno;
            return inPlace && !StillPlanned(folder, &st) ? false : Fail(why);
        }
        if (!IsPlanned(fd)) {
            close(fd);
            return false;
        }
        // (a file is written alike with O_NONBLOCK, but a FUSE or network file system is told of it)
        if (inPlace && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            const int why = errno;
            close(fd);
            return Fail(why);
        }
        // (before the write, never after it: a kill part-way leaves no more than was written)
        if (inPlace && ftruncate(fd, 0) != 0) {
            const int why = errno;
            close(fd);
            return Fail(why);
        }
        int failure = 0;
        WriteAll(fd, bytes, size, &failure);
        // a full or failing disk, or a network file system, may answer only here
        if (close(fd) != 0 && failure == 0) failure = errno;
        return failure == 0 || Fail(failure, inPlace ? kInPlaceNote : "");
    }

    // A new file made beside the old one and given what a user sees of it; written in place where
    // the two cannot be made to match, or where the plan would now write in place (another link
    // made since the run began would keep the old frame; the folder takes no new files or
    // renames; the name is another's in a sticky folder).
    bool Replace(int folder)
    {
        struct stat was;
        FolderState in;
        if (!StillPlanned(folder, &was) || !LookAtFolder(folder, &in)) return false;
        if (!Replaceable(in, was)) return WriteThrough(folder, true);
        if (!StillWritable(folder, true)) return false;
        const int old =
            openat(folder, plan.file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // what it has cannot be read to be given to a new file (one its user may write, not read)
        if (old < 0) return WriteThrough(folder, true);
        const bool planned = IsPlanned(old);
        if (!planned || fstat(old, &was) != 0) {
            const int why = errno;
            close(old);
            return planned ? Fail(why) : false;
        }
        Beside beside;
        // closed to all but its owner until it is given the old file's bits
        if (const int why = MakeBeside(folder, plan.file.name, plan.nameMax, was.st_mode & 0600, &beside)) {
            close(old);
            return Fail(why, KeptNote(true, why));
        }
        int failure = 0;
        const Match match = MadeToMatch(beside.fd, old, was, &failure);
        close(old);
        // no room even for what the old frame has: kept, never written in place on a full disk
        if (match == Match::Failed) return Fail(failure, KeptNote(true, failure));
        if (match == Match::Refused) {
            beside.Discard();
            return WriteThrough(folder, true);
        }
        return Complete(folder, &beside, &was);
    }

    bool MakeNew(int folder)
    {
        struct stat st;
        FolderState in;
        if (!StillPlanned(folder, &st) || !LookAtFolder(folder, &in)) return false;
        if (!in.noNewFiles.empty()) return Refuse("its folder takes no new files: " + in.noNewFiles);
        if (plan.way == WriteWay::ReplaceDanglingLink && !MayReplaceName(in, st))
            return Refuse("the link at its name is another user's, in a sticky folder");
        if (in.appendOnly) {
            if (plan.way == WriteWay::ReplaceDanglingLink)
                return Refuse("its folder is append-only (chattr +a), and keeps the link at its name");
            return LinkWhole(folder);
        }
        Beside beside;
        if (const int why = MakeBeside(folder, plan.file.name, plan.nameMax, 0666, &beside)) return Fail(why);
        return Complete(folder, &beside, nullptr);
    }

    // A new frame in an append-only folder (chattr +a), which never gives up a name it has taken:
    // written unnamed, synced, and linked at its name only then, so that it is whole there or
    // not there, and nothing else is left.
    bool LinkWhole(int folder)
    {
        Beside b;
        if (!MakeUnnamed(folder, 0666, &b))
            return Refuse(
                "its folder is append-only (chattr +a), and makes no unnamed file (O_TMPFILE) to put a new frame "
                "there whole");
        int failure = 0;
        if (!WriteAll(b.fd, bytes, size, &failure)) return Fail(failure);
        // (a write that fails only once the data reaches the disk says so here, before the name is
        // given)
        if (fsync(b.fd) != 0) return Fail(errno);
        struct stat st;
        if (!StillPlanned(folder, &st)) return false;
        if (linkat(AT_FDCWD, ProcName(b.fd).c_str(), folder, plan.file.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return errno == EEXIST ? Refuse(kMadeMeanwhile) : Fail(errno);
        const int closed = close(b.fd);
        b.fd = -1;
        return closed == 0 || Fail(errno);
    }

    // The bytes into the file made beside the name, which then takes the name: in place of the
    // file it replaces (`was`, as it was looked at), of a link that leads nowhere, or where
    // nothing stands.
    bool Complete(int folder, Beside* b, const struct stat* was)
    {
        const bool replacing = was != nullptr;
        int failure = 0;
        if (!WriteAll(b->fd, bytes, size, &failure)) return Fail(failure, KeptNote(replacing, failure));
        // A write by a user without the right to keep them clears the set-ID bits: given back.
        struct stat now;
        if (replacing && (fstat(b->fd, &now) != 0 || (now.st_mode & 07777) != (was->st_mode & 07777))) {
            const bool given = fchmod(b->fd, was->st_mode & 07777) == 0;
            if (!given && !IsRefusal(errno)) return Fail(errno, KeptNote(true, errno));
            if (!given || fstat(b->fd, &now) != 0 || (now.st_mode & 07777) != (was->st_mode & 07777)) {
                b->Discard();
                return WriteThrough(folder, true);
            }
        }
        if (const int why = NameIt(plan.file.name, plan.nameMax, b)) return Fail(why, KeptNote(replacing, why));
        const int closed = close(b->fd);
        b->fd = -1;
        if (closed != 0) {
            const int why = errno;
            return Fail(why, KeptNote(replacing, why));
        }
        struct stat st;
        if (!StillPlanned(folder, &st)) return false;
        const std::string& name = plan.file.name;
        const int why = plan.file.exists ? (renameat(folder, b->hidden.c_str(), folder, name.c_str()) == 0 ? 0 : errno)
                                         : PutWhereNothingIs(folder, b->hidden, name);
        if (why == EEXIST && !plan.file.exists) return Refuse(kMadeMeanwhile);
        if (why) return Fail(why);
        b->hidden.clear();  // it is the frame now
        return true;
    }

    const OutputPlan& plan;
    const char* bytes;
    const std::size_t size;
    std::string* error;
};

}  // namespace

bool WriteWholeFile(const OutputPlan& plan, const void* data, std::size_t size, std::string* error)
{
    // A device or a pipe takes the bytes as they come and has nothing whole to keep: a signal while
    // it is opened or written (a pipe that no one reads) ends the run at once.
    // Any other is held from before the name is looked at until the file is closed and in place.
    std::optional<WriteWindow> window;
    if (plan.way != WriteWay::Device) window.emplace();
    return Writer(plan, data, size, error).Write();
}

}  // namespace ofxrender
