// `cmake --install` as a user installs: into the prefix given (or /usr), under DESTDIR, relative
// paths taken from the working folder, and every folder it makes readable by every user however
// restrictive the installer's umask (a host seldom runs as the user who installed its plug-ins),
// while folders that were there before keep their modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ios>
#include <string>
#include <vector>

#include "testhost/host.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace install_test
{

struct Link {
    std::string at, to;  // a link made at `at` (in the test's folder), leading to `to`
};
// In a case, "{T}" stands for the test's folder (its absolute path, without the last '/').
struct InstallCase {
    const char* name;
    std::vector<std::string> before;  // folders made first, at mode 0700 (in the test's folder)
    std::vector<Link> links;          // then these links
    std::string workingFolder;        // where cmake --install runs (in the test's folder)
    std::string destdir;              // DESTDIR as given, always set: nothing lands outside
    const char* prefix;               // --prefix as given, or nullptr for none (the default, /usr)
    std::string plugins;              // where the bundles' folder OFX/Plugins then is (in the test's folder)
};

std::string Expand(std::string text, const std::string& folder)
{
    const std::string self = folder.substr(0, folder.size() - 1);
    for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, self);
    return text;
}

// Every folder under dir (not dir itself), not following links.
void CollectFolders(const std::string& dir, std::vector<std::string>& into)
{
    for (const std::string& name : FolderEntries(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            into.push_back(path);
            CollectFolders(path, into);
        }
    }
}

const InstallCase kCases[] = {
    // the default prefix, under a DESTDIR that exists and is closed: it stays closed
    {"DefaultPrefixIsUsr", {"stage"}, {}, "", "{T}/stage", nullptr, "stage/usr/OFX/Plugins"},
    {"AbsolutePrefixUnderAFolderMadeForIt", {}, {}, "", "{T}/stage", "/opt/vorlane", "stage/opt/vorlane/OFX/Plugins"},
    // under the working folder, which DESTDIR then goes in front of
    {"RelativePrefix", {"work"}, {}, "work", "{T}/stage", "rel/pfx", "stage{T}/work/rel/pfx/OFX/Plugins"},
    {"RelativeDestdir", {"work"}, {}, "work", "stage", "/opt/vorlane", "work/stage/opt/vorlane/OFX/Plugins"},
    // the path is made as written: "na" as well as "b"
    {"PrefixWithDotDot", {"stage"}, {}, "", "{T}/stage", "/na/../b", "stage/b/OFX/Plugins"},
    {"RelativePrefixWithDotDot", {"work"}, {}, "work", "{T}/stage", "../up/na/../pfx", "stage{T}/up/pfx/OFX/Plugins"},
    // ".." after a link steps back from where the link leads, not to the folder that holds the link
    {"PrefixThroughALinkThenDotDot",
     {"stage", "stage/real", "stage/real/sub"},
     {{"stage/lnk", "real/sub"}},
     "",
     "{T}/stage",
     "/lnk/../pfx",
     "stage/real/pfx/OFX/Plugins"},
    // "." after a folder still to be made is that folder, and ".." then steps back from it
    {"PrefixWithDotThenDotDot", {"stage"}, {}, "", "{T}/stage", "/na/./../b", "stage/b/OFX/Plugins"},
};

// One case in a folder of its own.
void InstallAndCheck(const InstallCase& c)
{
    TempFolder folder;
    for (const std::string& made : c.before) {
        ASSERT_EQ(mkdir((folder / made).c_str(), 0700), 0) << made;
        ASSERT_EQ(chmod((folder / made).c_str(), 0700), 0) << made;  // whatever this test's umask
    }
    for (const Link& link : c.links) ASSERT_EQ(symlink(link.to.c_str(), (folder / link.at).c_str()), 0) << link.at;
    ProgramRun run;
    // env sets the working folder and DESTDIR for cmake alone
    const std::string destdir = "DESTDIR=" + Expand(c.destdir, folder.Path());
    run.argv = {"/usr/bin/env", "-C", folder / c.workingFolder, destdir, CMAKE_COMMAND, "--install", BUILD_FOLDER};
    if (c.prefix) {
        run.argv.push_back("--prefix");
        run.argv.push_back(c.prefix);
    }
    run.umask = 077;
    const ProgramResult r = RunProgram(run);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string plugins = folder / Expand(c.plugins, folder.Path());
    for (const std::string name : {"Vorlane3", "Vorlane3_Vectors"}) {
        const std::string binary =
            plugins + "/" + name + ".ofx.bundle/Contents/" + testhost::BundleArchDir() + "/" + name + ".ofx";
        struct stat st;
        ASSERT_EQ(stat(binary.c_str(), &st), 0) << binary;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << binary;
        EXPECT_EQ(st.st_mode & 0444, 0444u) << binary << " is " << std::oct << (st.st_mode & 07777);
    }
    std::vector<std::string> folders;
    CollectFolders(folder.Path().substr(0, folder.Path().size() - 1), folders);
    for (const std::string& path : folders) {
        bool before = false;
        for (const std::string& made : c.before) before = before || path == folder / made;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        if (before)
            EXPECT_EQ(st.st_mode & 0777, 0700u)
                << path << " was there before, and is " << std::oct << (st.st_mode & 07777);
        else
            EXPECT_EQ(st.st_mode & 0555, 0555u) << path << " is " << std::oct << (st.st_mode & 07777);
    }
}

TEST(Install, IntoItsDestinationEveryFolderMadeReadableByEveryUserUnderUmask077)
{
    for (const InstallCase& c : kCases) {
        SCOPED_TRACE(c.name);
        InstallAndCheck(c);
    }
}

}  // namespace install_test
