/*
 * Turns lists of ACL entries into the bytes the kernel takes and gives as extended attributes, and
 * back. Both folder constructors make the temporary folder first, then Grant encodes a five-entry
 * list and sets it as the default ACL. AccessAcl reads a file's own list through Decode, for
 * GrantedToUser to search.
 */
#include "tests/support/posixacl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace posixacl
{

namespace
{
const std::uint32_t kVersion = 2;
const std::uint32_t kNoId = 0xFFFFFFFFu;  // the id of an entry that names no one

// The value is little-endian whatever the machine.
void Put(std::string* value, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) value->push_back((char)(v >> (8 * i) & 0xFF));
}

std::uint32_t Get(const std::string& value, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    // Without the unsigned cast, a byte 0xFF would widen to all ones where char is signed and
    // swamp the higher bytes already read.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (unsigned char)value[at + (std::size_t)i];
    return v;
}
}  // namespace

std::string Encode(const std::vector<Entry>& entries)
{
    std::string value;
    Put(&value, kVersion, 4);
    for (const Entry& e : entries) {
        Put(&value, e.tag, 2);
        Put(&value, e.permissions, 2);
        Put(&value, e.tag == kUser || e.tag == kGroup ? e.id : kNoId, 4);
    }
    return value;
}

bool Decode(const std::string& value, std::vector<Entry>* entries)
{
    entries->clear();
    // The length is tested before Get reads the version, so a short value is not read past its
    // end; 44 bytes pass as 4 + 5 * 8.
    if (value.size() < 4 || (value.size() - 4) % 8 != 0 || Get(value, 0, 4) != kVersion) return false;
    for (std::size_t at = 4; at < value.size(); at += 8)
        entries->push_back(
            {(std::uint16_t)Get(value, at, 2), (std::uint16_t)Get(value, at + 2, 2), Get(value, at + 4, 4)});
    return true;
}

bool AccessAcl(const std::string& path, std::vector<Entry>* entries)
{
    entries->clear();
    // Holds 511 entries (4 + 511 * 8 = 4092); a longer list makes getxattr fail, which gives false
    // as a missing ACL does.
    char value[4096];
    const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return n > 0 && Decode(std::string(value, (std::size_t)n), entries);
}

int GrantedToUser(const std::vector<Entry>& acl, uid_t uid)
{
    int granted = -1;
    unsigned mask = 7;
    for (const Entry& e : acl) {
        if (e.tag == kUser && e.id == uid) granted = e.permissions;
        if (e.tag == kMask) mask = e.permissions;
    }
    // Masked after the loop because the mask entry follows the user's: 6 under mask 4 gives 4.
    return granted < 0 ? -1 : (int)((unsigned)granted & mask);
}

}  // namespace posixacl

DefaultAclFolder::DefaultAclFolder(uid_t uid, unsigned permissions) : folder(new TempFolder)
{
    Grant(uid, permissions);
}

DefaultAclFolder::DefaultAclFolder(const std::string& within, uid_t uid, unsigned permissions)
    : folder(new TempFolder(within))
{
    Grant(uid, permissions);
}

void DefaultAclFolder::Grant(uid_t uid, unsigned permissions)
{
    using namespace posixacl;
    const std::string value = Encode({{kOwner, 7, 0},
                                      {kUser, (std::uint16_t)permissions, (std::uint32_t)uid},
                                      {kOwningGroup, 7, 0},
                                      {kMask, 7, 0},
                                      {kOthers, 7, 0}});
    // A failure does not throw: it only fills why, so callers must check Unavailable() first.
    if (setxattr(folder->Path().c_str(), "system.posix_acl_default", value.data(), value.size(), 0) != 0)
        why = "the file system of " + folder->Path() + " keeps no POSIX ACLs: " + std::strerror(errno);
}
