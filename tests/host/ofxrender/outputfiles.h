#pragma once
// What the tests of ofxrender's writer look at in the files it leaves: their bytes, whether one is
// a frame as a render of the built-in clip writes it, and what stands at a name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testhost/ofxrender/imageio.h"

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

}  // namespace outputfiles
