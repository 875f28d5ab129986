#pragma once
// What the tests of ofxrender's writer look at in the files it leaves: their bytes, whether one is
// a frame as a render of the built-in clip writes it, and what stands at a name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"

namespace outputfiles
{

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A whole frame of `width` x `height` pixels (the tests render the built-in clip at 16x12).
inline bool IsRendered(const std::string& path, int width = 16, int height = 12)
{
    ofxrender::Image img;
    std::string error;
    return ofxrender::ReadImage(path, &img, &error) && img.width == width && img.height == height;
}

// A small frame that no render writes (4x4), at `path`.
inline void PlantFrame(const std::string& path)
{
    std::string error;
    ASSERT_TRUE(ofxrender::WriteImage(path, ofxrender::SyntheticFrame(4, 4, 1), testhost::Depth::Byte, &error)) << error;
}

inline void Link(const std::string& to, const std::string& from)
{
    ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0) << from;
}

// What stands at the name: a link is itself, not what it leads to.
inline struct stat Lstat(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The file the name leads to.
inline struct stat Stat(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// A device for a test's links to lead to: as root, a node of its own in `dir` for the device at
// `system` ("/dev/null"), so that a writer that took it for a file would replace that node and not
// the machine's; elsewhere (or where `dir` takes no devices) the machine's own.
inline std::string DeviceNode(const std::string& dir, const std::string& system)
{
    struct stat st;
    if (geteuid() != 0 || stat(system.c_str(), &st) != 0) return system;
    const std::string node = dir + "device-" + system.substr(system.rfind('/') + 1);
    if (mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) != 0) return system;
    const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);  // a file system mounted nodev refuses it
    if (fd < 0) {
        unlink(node.c_str());
        return system;
    }
    close(fd);
    return node;
}

}  // namespace outputfiles
