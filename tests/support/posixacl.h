#pragma once
// POSIX ACLs for tests, in the binary form the system keeps them in (the attributes
// system.posix_acl_access and system.posix_acl_default), without libacl: a folder whose default
// ACL grants a user more than its mode does, and a look at what the access ACL of a file grants.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"

namespace posixacl
{

// The kinds of entry, as the system numbers them.
enum Tag : std::uint16_t {
    kOwner = 0x01,
    kUser = 0x02,
    kOwningGroup = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOthers = 0x20
};

struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;  // 4 read, 2 write, 1 execute
    std::uint32_t id;           // the user or group of a kUser or kGroup entry
};

// The attribute's value for `entries` (in the order the system wants: by tag, then by id), and
// back: false where `value` is not such a value.
std::string Encode(const std::vector<Entry>& entries);
bool Decode(const std::string& value, std::vector<Entry>* entries);

// The access ACL of `path` (a link is followed): false where it has none.
bool AccessAcl(const std::string& path, std::vector<Entry>* entries);

// What `acl` grants user `uid` by an entry of its own, within the mask; -1 where it has none.
int GrantedToUser(const std::vector<Entry>& acl, uid_t uid);

}  // namespace posixacl

// A test's folder (a TempFolder) whose default ACL grants user `uid` `permissions` (read, 4, when
// not given): every file made in it takes an access ACL that does, besides its mode. Its other
// entries grant everything, so that a file made in it has the mode it was made with (the umask is
// not applied where a default ACL is), and the named user what that mode leaves its group.
class DefaultAclFolder
{
public:
    explicit DefaultAclFolder(uid_t uid, unsigned permissions = 4);
    DefaultAclFolder(const std::string& within, uid_t uid, unsigned permissions = 4);
    // Empty where the folder has its ACL; else why not (the file system keeps no ACLs), for the
    // test to skip with.
    const std::string& Unavailable() const { return why; }
    const std::string& Path() const { return folder->Path(); }
    std::string operator/(const std::string& name) const { return *folder / name; }

private:
    void Grant(uid_t uid, unsigned permissions);
    std::unique_ptr<TempFolder> folder;
    std::string why;
};
