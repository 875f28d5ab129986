// ofxrender refusing what it cannot do well: one line on standard error saying why, a non-zero
// exit (not a crash), and no file written.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/support/tempfolder.h"

namespace refusals_test
{

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every file under `dir`, in its folders too, by its name there; dot files are left out.
std::vector<std::string> Files(const std::string& dir, const std::string& within = "")
{
    std::vector<std::string> names;
    if (DIR* d = opendir((dir + within).c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string name = within + e->d_name;
            struct stat st;
            if (lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (const std::string& f : Files(dir, name + "/")) names.push_back(f);
            } else {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// A folder of its own for one case: the inputs a case needs, and where its output would go.
struct Workspace {
    TempFolder folder;
    const std::string dir = folder.Path();

    void Sequence(const std::string& name, int first, int last, int w, int h)
    {
        for (int t = first; t <= last; ++t) {
            std::string error;
            ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(dir + name, t),
                                              ofxrender::SyntheticFrame(w, h, t), 8, &error))
                << error;
        }
    }
    // Runs ofxrender; its exit code (-1 for a crash), its standard error and the files it made.
    int Run(const std::string& args, std::string* err, std::vector<std::string>* made)
    {
        const std::vector<std::string> before = Files(dir);
        const std::string errPath = dir + ".stderr";
        const int status = std::system((std::string(OFXRENDER) + " " + args + " >/dev/null 2>'" + errPath + "'").c_str());
        *err = ReadFile(errPath);
        unlink(errPath.c_str());
        made->clear();
        for (const std::string& f : Files(dir)) {
            bool old = false;
            for (const std::string& b : before) old = old || b == f;
            if (!old) made->push_back(f);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

uint32_t Crc32(const std::string& bytes)
{
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A PNG file whose header claims width x height pixels (and holds almost nothing).
void WriteClaimingPng(const std::string& path, uint32_t width, uint32_t height)
{
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32((uint32_t)data.size()) + type + data + be32(Crc32(type + data));
    };
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    const std::string idat(4, 0);  // never read: the size is refused first
    std::ofstream f(path, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr) << chunk("IDAT", idat) << chunk("IEND", "");
}

}  // namespace

TEST(Refusals, OneLineOnStandardErrorNonZeroExitAndNoFile)
{
    const std::string v3 = VORLANE3_BUNDLE, vec = VECTORS_BUNDLE;
    struct Case {
        const char* what;
        std::function<void(Workspace&)> setup;
        std::string args;    // after the bundle; IN/ stands for the workspace
        const char* reason;  // part of the one line
    } cases[] = {
        {"a PNG header claiming 100000 x 100000 pixels",
         [](Workspace& w) {
             for (int t = 1; t <= 2; ++t) WriteClaimingPng(ofxrender::ExpandPattern(w.dir + "huge.%04d.png", t), 100000, 100000);
         },
         vec + " --source 'IN/huge.%04d.png' --clip 'Motion Vectors=IN/huge.%04d.png' --frames 1-2", "100000x100000 is too large"},
        {"a Source without the vectors the plug-in needs", [](Workspace& w) { w.Sequence("s.%04d.png", 1, 2, 16, 12); },
         vec + " --source 'IN/s.%04d.png' --frames 1-2",
         "the plug-in needs clip \"Motion Vectors\" in the General context: give its frames with --clip "
         "'Motion Vectors=PATTERN'\n"},
        {"a huge frame range", nullptr, vec + " --frames 1-30000000", "frame numbers run from"},
        {"a range beyond an int", nullptr, vec + " --frames 1-99999999999", "frame numbers run from"},
        {"too many frames", nullptr, vec + " --frames 1-100001", "at most 100000 frames"},
        {"--frames -", nullptr, vec + " --frames -", "--frames takes FIRST-LAST"},
        {"--frames \"\"", nullptr, vec + " --frames ''", "--frames takes FIRST-LAST"},
        {"a missing frame of a sequence",
         [](Workspace& w) {
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             w.Sequence("s.%04d.png", 4, 5, 16, 12);
         },
         vec + " --source 'IN/s.%04d.png' --clip 'Motion Vectors=IN/s.%04d.png' --frames 1-5", "frame 3 is missing"},
        {"frames of different sizes",
         [](Workspace& w) {
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             w.Sequence("s.%04d.png", 3, 3, 18, 12);
         },
         vec + " --source 'IN/s.%04d.png' --clip 'Motion Vectors=IN/s.%04d.png' --frames 1-3", "the frames of a clip have one size"},
        {"a matte of another size",
         [](Workspace& w) {
             w.Sequence("s.%04d.png", 1, 3, 16, 12);
             w.Sequence("m.%04d.png", 1, 3, 16, 14);
         },
         v3 + " --source 'IN/s.%04d.png' --clip 'FG Matte=IN/m.%04d.png' --frames 1-3", "must be of one size"},
        {"a single-frame Source for Vorlane3", [](Workspace& w) { w.Sequence("s.%04d.png", 7, 7, 16, 12); },
         v3 + " --source 'IN/s.%04d.png' --frames 7", "needs frame 6 or 8"},
        {"a PNG cut short",
         [](Workspace& w) {
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             ASSERT_EQ(truncate((w.dir + "s.0002.png").c_str(), 60), 0);
         },
         vec + " --source 'IN/s.%04d.png' --clip 'Motion Vectors=IN/s.%04d.png' --frames 1-2", "s.0002.png: damaged PNG file (libpng: "},
        {"a PNG whose header gives width 0",
         [](Workspace& w) {
             for (int t = 1; t <= 2; ++t) WriteClaimingPng(ofxrender::ExpandPattern(w.dir + "z.%04d.png", t), 0, 12);
         },
         vec + " --source 'IN/z.%04d.png' --clip 'Motion Vectors=IN/z.%04d.png' --frames 1-2", "damaged PNG file (libpng: Invalid IHDR data (Image width is zero in IHDR))"},
        {"valMBAmount=-2.0000001", nullptr, vec + " --param valMBAmount=-2.0000001",
         "valMBAmount takes a number from -2 to 10, not -2.0000001\n"},
        {"valMBAmount=nan", nullptr, vec + " --param valMBAmount=nan", "valMBAmount takes a number from -2 to 10"},
        {"valMBAmount=inf", nullptr, v3 + " --param valMBAmount=inf", "valMBAmount takes a number from -2 to 10"},
        {"valMBAmount=1e999", nullptr, vec + " --param valMBAmount=1e999", "valMBAmount takes a number"},
        {"a negative valMaxDisplace", nullptr, vec + " --param valMaxDisplace=-1",
         "valMaxDisplace takes a number from 0 to 10000"},
        {"an output without a frame number", nullptr, vec + " --frames 1-2 --output IN/out.png", "no frame-number field"},
        {"%0999d", nullptr, vec + " --frames 1-2 --output 'IN/out.%0999d.png'", "at most 16 digits"},
        {"an output over the input", [](Workspace& w) { w.Sequence("s.%04d.png", 1, 3, 16, 12); },
         vec + " --source 'IN/s.%04d.png' --clip 'Motion Vectors=IN/s.%04d.png' --frames 1-3 --output 'IN/s.%04d.png'", "one of the input files"},
        {"an output folder that does not exist", nullptr, vec + " --frames 1-2 --output 'IN/none/out.%04d.png'",
         "/none does not exist\n"},
        {"an output folder that only the second frame's name reaches",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "0001").c_str(), 0755), 0); },
         vec + " --size 16x12 --frames 1-2 --output 'IN/%04d/f.png'", "/0002 (frame 2) does not exist\n"},
        {"an output folder that is a file", [](Workspace& w) { w.Sequence("s.%04d.png", 1, 1, 16, 12); },
         vec + " --size 16x12 --frames 1-2 --output 'IN/s.0001.png/o.%04d.png'", "s.0001.png is not a folder\n"},
        {"an output name that is a folder", [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "o.0002.png").c_str(), 0755), 0); },
         vec + " --size 16x12 --frames 1-2 --output 'IN/o.%04d.png'", "o.0002.png is a folder\n"},
        {"an empty --source pattern", nullptr, vec + " --source ''", "--source: the pattern is empty"},
        {"an empty --clip pattern", nullptr, vec + " --clip 'Motion Vectors='",
         "--clip \"Motion Vectors=\": the pattern for clip \"Motion Vectors\" is empty"},
        {"an empty --output pattern", nullptr, vec + " --output ''", "--output: the pattern is empty"},
        {"a context the plug-in lacks", nullptr, vec + " --context Filter",
         "the plug-in does not support the context Filter (it supports General)\n"},
        {"a matte of another size than the built-in Source", [](Workspace& w) { w.Sequence("m.%04d.png", 1, 3, 64, 48); },
         v3 + " --clip 'FG Matte=IN/m.%04d.png' --frames 1-2",
         "clip \"FG Matte\" is 64x48, the built-in Source clip 160x120: they must be of one size (--size 64x48 makes "
         "the built-in clip that size, or give your own Source with --source)\n"},
        {"a full device", [](Workspace& w) { ASSERT_EQ(symlink("/dev/full", (w.dir + "full.0001.png").c_str()), 0); },
         vec + " --frames 1 --size 16x12 --output 'IN/full.%04d.png'", "full.0001.png: No space left on device"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // (whoever runs as root may write in any folder)
    if (geteuid() != 0)
        all.push_back({"an output folder that cannot be written",
                       [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "ro").c_str(), 0555), 0); },
                       vec + " --size 16x12 --frames 1-2 --output 'IN/ro/o.%04d.png'",
                       "/ro: Permission denied\n"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Workspace w;
        ASSERT_FALSE(w.dir.empty());
        if (c.setup) c.setup(w);
        std::string args = c.args;
        for (size_t p = args.find("IN/"); p != std::string::npos; p = args.find("IN/", p)) args.replace(p, 3, w.dir);
        std::string err;
        std::vector<std::string> made;
        const int rc = w.Run(args + (args.find("--output") == std::string::npos ? " --output '" + w.dir + "out.%04d.png'" : ""),
                             &err, &made);
        EXPECT_GT(rc, 0) << err;     // refused, not crashed
        EXPECT_LT(rc, 128) << err;
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
        EXPECT_EQ(err.rfind("ofxrender: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_TRUE(made.empty()) << made.size() << " files, the first " << (made.empty() ? "" : made[0]);
    }
}

}  // namespace refusals_test
