// `cmake --install` as a user installs: into the prefix given, and readable by every user however
// restrictive the installer's umask (a host seldom runs as the user who installed its plug-ins).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ios>
#include <string>

#include "testhost/host.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace install_test
{

TEST(Install, IntoThePrefixGivenReadableByEveryUserUnderUmask077)
{
    TempFolder folder;
    const std::string prefix = folder / "prefix";
    ProgramRun run;
    run.argv = {CMAKE_COMMAND, "--install", BUILD_FOLDER, "--prefix", prefix};
    run.umask = 077;
    const ProgramResult r = RunProgram(run);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string name : {"Vorlane3", "Vorlane3_Vectors"}) {
        SCOPED_TRACE(name);
        // every folder the install made, from OFX down, and the binary itself
        std::string path = prefix + "/OFX";
        const std::string parts[] = {"/Plugins", "/" + name + ".ofx.bundle", "/Contents",
                                     "/" + std::string(testhost::BundleArchDir()), "/" + name + ".ofx"};
        for (const std::string& part : parts) {
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            ASSERT_TRUE(S_ISDIR(st.st_mode)) << path;
            EXPECT_EQ(st.st_mode & 0555, 0555u) << path << " is " << std::oct << (st.st_mode & 07777);
            path += part;
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 0444, 0444u) << path << " is " << std::oct << (st.st_mode & 07777);
    }
}

}  // namespace install_test
