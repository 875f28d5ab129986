// ofxrender refusing what it cannot do well: one line on standard error saying why, a non-zero
// exit (not a crash), and no file written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/otherusers.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/fileflags.h"
#include "tests/support/mounts.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace refusals_test
{

using outputfiles::Link;

namespace
{

// Every file under `dir`, in its folders too, by its name there (hidden ones included: a
// half-written frame would be one).
std::vector<std::string> Files(const std::string& dir, const std::string& within = "")
{
    // Folders add no name of their own, so an empty folder made or lost during a run does not show
    // in the list.
    std::vector<std::string> names;
    for (const std::string& entry : FolderEntries(dir + within)) {
        const std::string name = within + entry;
        struct stat st;
        // lstat does not follow links, so a link to a folder is listed as a name and not entered.
        // A link that leads back up the tree therefore cannot make this recurse without end.
        if (lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // The path so far is handed down with its slash, so a file two levels deep comes back
            // as "ro/f.0001.png", ready to be put after dir.
            for (const std::string& f : Files(dir, name + "/")) names.push_back(f);
        } else {
            // A name that lstat cannot reach lands here too, such as one in a folder of mode 0600
            // when the test is not root. It is still listed.
            names.push_back(name);
        }
    }
    return names;
}

// An expected message with each "IN/" in it standing for the folder `dir`: an "IN/" that begins
// the text or follows a space, a "=" or a double quote (another is a part of some name). Inside
// double quotes, where a message shows an argument as it was given, it stands for the folder as a
// pattern names it (each "%" of the folder's name written "%%").
std::string InFolder(const std::string& text, const std::string& dir)
{
    // With dir "/t/a%b/", the text: cannot use IN/o.png, gives /t/a%b/o.png, while "IN/o.%04d.png"
    // in double quotes gives "/t/a%%b/o.%04d.png".
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The character before decides, so the "IN/" inside a name such as "BIN/" is left as it
        // is.
        const bool token = i == 0 || text[i - 1] == ' ' || text[i - 1] == '=' || text[i - 1] == '"';
        if (token && text.compare(i, 3, "IN/") == 0) {
            out += quoted ? patterns::PatternOf(dir) : dir;
            // Two characters are skipped here and the third by the loop's own step. The folder's
            // path ends in a slash, which stands in for the one taken away.
            i += 2;
            continue;
        }
        // The state flips at the opening quote, before the next character is looked at, so an
        // "IN/" right after that quote already counts as quoted.
        if (text[i] == '"') quoted = !quoted;
        out += text[i];
    }
    return out;
}

// The arguments with a leading "IN/" (after the "=" of a --clip NAME=PATTERN) standing for the
// folder: in a pattern as a pattern names it. An "IN/" elsewhere is a part of a path (a bundle's,
// under a folder whose name ends in "IN").
std::vector<std::string> InFolder(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<std::string> all;
    for (size_t i = 0; i < args.size(); ++i) {
        // What an argument means is judged by the one before it. The first has none, so a bundle
        // given as "IN/X.ofx.bundle" gets the plain folder path without doubled percent signs.
        const std::string option = i > 0 ? args[i - 1] : "";
        const bool pattern = option == "--source" || option == "--clip" || option == "--output";
        std::string arg = args[i];
        // In "Motion Vectors=IN/s.%04d.png" the "=" is at 14, so the folder is looked for at 15.
        // Without a "=", find gives npos, and adding 1 wraps to 0.
        const size_t at = option == "--clip" ? arg.find('=') + 1 : 0;  // (0 where there is no "=")
        // An argument that ends in "=" makes at equal to its length, which compare still accepts:
        // it finds nothing there and the argument stays as it was.
        if (arg.compare(at, 3, "IN/") == 0) arg.replace(at, 3, pattern ? patterns::PatternOf(dir) : dir);
        all.push_back(arg);
    }
    return all;
}

// A folder of its own for one case: the inputs a case needs, and where its output would go. Made
// where `base` says (the test temporary directory, unless other users must reach it).
struct Workspace {
    explicit Workspace(const std::string& base = ::testing::TempDir()) : folder(base) {}
    TempFolder folder;
    // Members are initialised in the order they are declared, so folder has to stand above dir,
    // which asks it for its path.
    const std::string dir = folder.Path();

    // Writes the frames first to last, both included. The name is itself a pattern, and it may
    // lead into a folder that is already there, as "ro/o.%04d.png" does.
    void Sequence(const std::string& name, int first, int last, int w, int h)
    {
        for (int t = first; t <= last; ++t) {
            std::string error;
            // Only the folder's part is escaped, so the field in the name is still expanded:
            // "s.%04d.png" with t = 2 gives s.0002.png. A failed assertion leaves this method, but
            // the setup that called it goes on.
            ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(patterns::PatternOf(dir) + name, t),
                                              ofxrender::SyntheticFrame(w, h, t), testhost::Depth::Byte, &error))
                << error;
        }
    }
    // Every file under the folder and what it holds.
    std::map<std::string, std::string> Contents() const
    {
        // Run compares two of these maps, so the text stored for a link or a special file has to
        // be the same each time for an entry that was not touched.
        std::map<std::string, std::string> all;
        for (const std::string& f : Files(dir)) {
            // a link is what it names, never what it leads to (a device, a file of another case)
            char to[4096];
            // readlink gives -1 for anything that is not a link, which is how links are told apart
            // below. It writes no closing zero, so the length n is used to build the string.
            const ssize_t n = readlink((dir + f).c_str(), to, sizeof to);
            struct stat st;
            // lstat again, so that the type is that of the entry itself. Pipes, sockets and device
            // nodes are not regular and get a fixed text in place of their bytes.
            const bool regular = lstat((dir + f).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            // (a pipe is never opened: that would wait for a writer)
            all[f] = n >= 0    ? "link to " + std::string(to, (size_t)n)
                     : regular ? outputfiles::ReadFile(dir + f)
                               : "not a file";
        }
        return all;
    }
    // Runs ofxrender with `args` ("IN/" in them stands for the folder) as `user`, its writer on
    // `branch`; its exit code (-1 for a crash) and standard error, the files it made and those it
    // changed or took away.
    int Run(const std::vector<std::string>& args, const branches::Branch& branch, const otherusers::User& user,
            std::string* err, std::vector<std::string>* made, std::vector<std::string>* changed)
    {
        // The folder is compared by names and contents before and after. A file rewritten with the
        // very same bytes would not show, which is why tests plant frames of another size than the
        // render's.
        const std::map<std::string, std::string> before = Contents();
        ProgramRun run;
        std::string why;
        // A user with a uid of their own may not reach the build tree, so the copy of the shim is
        // used for them. With uid -1 the build's own is loaded.
        const otherusers::Setting* users = user.uid >= 0 ? otherusers::Users(&why) : nullptr;
        // The branch is put into run before the command is. RunAs replaces argv, uid, gid and
        // groups, and keeps whatever else is set here.
        branches::Put(branch, &run, {}, users ? users->writeShim : WRITESHIM);
        // The lambda is called on the spot, so that r can be const whichever way the program is
        // started.
        const ProgramResult r = user.uid >= 0 ? otherusers::RunAs(user, InFolder(args, dir), run) : [&] {
            run.argv = {OFXRENDER};
            for (const std::string& a : InFolder(args, dir)) run.argv.push_back(a);
            return RunProgram(run);
        }();
        *err = r.err;
        const std::map<std::string, std::string> after = Contents();
        made->clear();
        changed->clear();
        // A name that was not there before counts as made, whatever it holds, so a half-written
        // frame left behind shows up here.
        for (const auto& f : after)
            if (!before.count(f.first)) made->push_back(f.first);
        for (const auto& f : before) {
            // A name counts as changed when it is gone or its text differs. A link replaced by a
            // real frame is caught as well, since its text was "link to" and a target.
            const auto now = after.find(f.first);
            if (now == after.end() || now->second != f.second) changed->push_back(f.first);
        }
        return r.exitCode;
    }
};

// The CRC-32 that PNG puts at the end of each chunk, worked out bit by bit with no table. Empty
// input gives 0, as the first and last inversions cancel out.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t c = 0xffffffffu;
    // The bytes are read as unsigned, since a negative char would be widened with ones and spoil
    // the upper bits of c.
    for (unsigned char b : bytes) {
        c ^= b;
        // 0u - (c & 1u) is all ones when the lowest bit is set and 0 when it is not, so the
        // polynomial is mixed in just when a 1 is shifted out. With c = 1 one step gives
        // 0xedb88320, with c = 2 it gives 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A PNG file whose header claims width x height pixels (and holds almost nothing).
void WriteClaimingPng(const std::string& path, uint32_t width, uint32_t height)
{
    // PNG stores numbers with the highest byte first: 100000 is 0x000186a0 and becomes the bytes
    // 00 01 86 a0.
    auto be32 = [](uint32_t v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the checksum covers the type and the data. The
        // sums are right, so a reader that checks them gets as far as the claimed size.
        return be32((uint32_t)data.size()) + type + data + be32(Crc32(type + data));
    };
    // The 13 bytes of an IHDR: width, height, 8 bits a channel, colour type 6 (RGBA), then the
    // standard compression and filter methods and no interlacing.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    const std::string idat(4, 0);  // never read: the size is refused first
    std::ofstream f(path, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr) << chunk("IDAT", idat) << chunk("IEND", "");
}

// A refusal: set up in a folder of its own, then ofxrender run with `args` ("IN/" stands for
// the folder) must fail with one line that holds `reason`, and write, change or take away no file.
struct Case {
    // Names the case in the trace of a failed check.
    const char* what;
    // May be null, for a case that needs nothing in its folder. It runs as the test's own user, so
    // what it makes belongs to that user unless it calls Own.
    std::function<void(Workspace&)> setup;
    // If "--output" is not among these, ExpectRefused adds one, so a case need not name an output
    // that has no part in its refusal.
    std::vector<std::string> args;
    // Looked for anywhere in the line, after its "IN/" are replaced. A reason that ends in a
    // newline is tied to the end of the message, as the line holds no other newline.
    const char* reason;
};

// Every case is checked and reported, on every way the writer may make its files, run as `user`
// (the test's own, unless given) in folders made in `base`.
void ExpectRefused(const std::vector<Case>& cases, const otherusers::User& user = {},
                   const std::string& base = ::testing::TempDir())
{
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases) {
            // The trace names both the case and the branch, since the same case runs once on each
            // branch.
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            // A new folder for each pair of case and branch, so that files of one run cannot make
            // the next one fail or pass.
            Workspace w(base);
            if (c.setup) c.setup(w);
            // Comes after the setup and changes the folder alone, not what is in it. Files and
            // folders made by the setup stay with the test's user, which the cases on permissions
            // count on when run as root.
            otherusers::Own(w.dir, user);
            std::vector<std::string> args = c.args;
            // The word is looked for as a whole argument. The default pattern has a frame number
            // and lies in the case's own empty-named place, so that it does not itself give cause
            // for a refusal.
            if (std::find(args.begin(), args.end(), "--output") == args.end())
                args.insert(args.end(), {"--output", "IN/out.%04d.png"});
            std::string err;
            std::vector<std::string> made, changed;
            const int rc = w.Run(args, branch, user, &err, &made, &changed);
            // Run gives -1 for a crash, which fails here. The bound of 128 below shuts out the
            // codes by which a shell reports a signal.
            EXPECT_GT(rc, 0) << err;  // refused, not crashed
            EXPECT_LT(rc, 128) << err;
            // This check is needed beside the next one: for an empty text find gives npos and
            // size() - 1 wraps to the same value, so the two would be equal.
            EXPECT_FALSE(err.empty());
            // The first newline has to be the last character, which rules out both a second line
            // and a line without an end.
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
            // rfind from position 0 can match at the very start alone, so this tests for the
            // prefix.
            EXPECT_EQ(err.rfind("ofxrender: ", 0), 0u) << err;
            // The reason goes through InFolder with this case's folder, as each run has another
            // path.
            EXPECT_NE(err.find(InFolder(c.reason, w.dir)), std::string::npos) << err;
            EXPECT_TRUE(made.empty()) << made.size() << " files made, the first " << (made.empty() ? "" : made[0]);
            EXPECT_TRUE(changed.empty()) << changed.size() << " files changed or lost, the first "
                                         << (changed.empty() ? "" : changed[0]);
        }
}

}  // namespace

TEST(Refusals, OneLineOnStandardErrorNonZeroExitAndNoFile)
{
    const std::string v3 = VORLANE3_BUNDLE, vec = VECTORS_BUNDLE;
    // The same frames serve as Source and as the vectors, so a case that gives both is not refused
    // for a missing clip and reaches the check it is about.
    const std::string seq = "IN/s.%04d.png", vectors = "Motion Vectors=IN/s.%04d.png";
    // a folder that a path still names ("./" over and over) holding a name that takes the path
    // beyond PATH_MAX; a case's folder is as long as this one
    const size_t caseFolder = TempFolder().Path().size();
    // Grows two characters at a time until the folder's path is just short of PATH_MAX - 150. With
    // a case folder of 40 characters and PATH_MAX 4096 it stops at 3904, so the folder's path has
    // 3944. The name of 240 letters, four digits and ".png" adds 248, which a folder takes as a
    // name, but the whole is 4192, beyond 4095.
    std::string longFolder;
    while (caseFolder + longFolder.size() + 2 < PATH_MAX - 150) longFolder += "./";
    // Some numbers are picked to overflow: 2147483648 is one more than a 32-bit int holds, and
    // 4294967297 is 2^32 + 1, which cut to 32 bits would look like a width of 1. The name of 247
    // letters is at its limit with frame 9999, as 247 + 4 + 4 = 255, and goes over it with frame
    // 10000, so checking the first frame's name would not be enough.
    const std::vector<Case> cases = {
        {"a PNG header claiming 100000 x 100000 pixels",
         [](Workspace& w) {
             // The zeros are written out by hand, so the names match "%04d" for frame numbers of
             // one digit.
             for (int t = 1; t <= 2; ++t)
                 WriteClaimingPng(w.dir + "huge.000" + std::to_string(t) + ".png", 100000, 100000);
         },
         {vec, "--source", "IN/huge.%04d.png", "--clip", "Motion Vectors=IN/huge.%04d.png", "--frames", "1-2"},
         "100000x100000 is too large"},
        {"a Source without the vectors the plug-in needs",
         [](Workspace& w) { w.Sequence("s.%04d.png", 1, 2, 16, 12); },
         {vec, "--source", seq, "--frames", "1-2"},
         "the plug-in needs clip \"Motion Vectors\" in the General context: give its frames with --clip "
         "'Motion Vectors=PATTERN'\n"},
        {"a huge frame range", nullptr, {vec, "--frames", "1-30000000"}, "frame numbers run from"},
        {"a range beyond an int", nullptr, {vec, "--frames", "1-99999999999"}, "frame numbers run from"},
        {"too many frames", nullptr, {vec, "--frames", "1-100001"}, "at most 100000 frames"},
        {"--frames -", nullptr, {vec, "--frames", "-"}, "--frames takes FIRST-LAST"},
        {"--frames \"\"", nullptr, {vec, "--frames", ""}, "--frames takes FIRST-LAST"},
        {"a missing frame of a sequence",
         [](Workspace& w) {
             // Two runs of frames leave a hole at 3, inside the range 1-5, with frames on both
             // sides of it.
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             w.Sequence("s.%04d.png", 4, 5, 16, 12);
         },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-5"},
         "frame 3 is missing"},
        {"frames of different sizes",
         [](Workspace& w) {
             // The third frame is 18 wide where the first two are 16, so the first two agree and
             // the difference comes with the last.
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             w.Sequence("s.%04d.png", 3, 3, 18, 12);
         },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-3"},
         "the frames of a clip have one size"},
        {"a matte of another size",
         [](Workspace& w) {
             // The sizes differ in height alone, 12 against 14, so a check of the width would not
             // notice.
             w.Sequence("s.%04d.png", 1, 3, 16, 12);
             w.Sequence("m.%04d.png", 1, 3, 16, 14);
         },
         {v3, "--source", seq, "--clip", "FG Matte=IN/m.%04d.png", "--frames", "1-3"},
         "must be of one size"},
        {"a single-frame Source for Vorlane3",
         [](Workspace& w) { w.Sequence("s.%04d.png", 7, 7, 16, 12); },
         {v3, "--source", seq, "--frames", "7"},
         "needs frame 6 or 8"},
        {"a PNG cut short",
         [](Workspace& w) {
             // Both frames are written whole and then the second is cut, so the message has to
             // name that one.
             w.Sequence("s.%04d.png", 1, 2, 16, 12);
             // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so at 60 the header is
             // still whole and the damage lies after it.
             ASSERT_EQ(truncate((w.dir + "s.0002.png").c_str(), 60), 0);
         },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-2"},
         "s.0002.png: damaged PNG file (libpng: "},
        {"a PNG whose header gives width 0",
         [](Workspace& w) {
             // The height is a usable 12 and the checksum is right, which leaves the width as what
             // libpng complains of.
             for (int t = 1; t <= 2; ++t) WriteClaimingPng(w.dir + "z.000" + std::to_string(t) + ".png", 0, 12);
         },
         {vec, "--source", "IN/z.%04d.png", "--clip", "Motion Vectors=IN/z.%04d.png", "--frames", "1-2"},
         "damaged PNG file (libpng: Invalid IHDR data (Image width is zero in IHDR))"},
        {"valMBAmount=-2.0000001",
         nullptr,
         {vec, "--param", "valMBAmount=-2.0000001"},
         "valMBAmount takes a number from -2 to 10, not -2.0000001\n"},
        {"valMBAmount=nan", nullptr, {vec, "--param", "valMBAmount=nan"}, "valMBAmount takes a number from -2 to 10"},
        {"valMBAmount=inf", nullptr, {v3, "--param", "valMBAmount=inf"}, "valMBAmount takes a number from -2 to 10"},
        {"valMBAmount=1e999", nullptr, {vec, "--param", "valMBAmount=1e999"}, "valMBAmount takes a number"},
        {"a negative valMaxDisplace",
         nullptr,
         {vec, "--param", "valMaxDisplace=-1"},
         "valMaxDisplace takes a number from 0 to 10000"},
        {"an output without a frame number",
         nullptr,
         {vec, "--frames", "1-2", "--output", "IN/out.png"},
         "no frame-number field"},
        {"%0999d", nullptr, {vec, "--frames", "1-2", "--output", "IN/out.%0999d.png"}, "at most 16 digits"},
        {"%0999d as a second field",
         nullptr,
         {vec, "--frames", "1-2", "--output", "IN/out.%04d.%0999d.png"},
         "at most 16 digits, not \"%0999d\""},
        {"an output over the input",
         [](Workspace& w) { w.Sequence("s.%04d.png", 1, 3, 16, 12); },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-3", "--output", seq},
         "one of the input files"},
        {"an output that links to an input",
         [](Workspace& w) {
             // The link made next sets output frame 3 on input frame 2, so each output has to be
             // compared with the inputs of other frames too, not just with that of its own number.
             w.Sequence("s.%04d.png", 1, 3, 16, 12);
             // The target is relative and is looked up from the link's own folder, so it needs no
             // path.
             Link("s.0002.png", w.dir + "o.0003.png");
         },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-3", "--output", "IN/o.%04d.png"},
         "o.0003.png, which is one of the input files"},
        {"an output written in place that is a hard link of an input",
         [](Workspace& w) {
             w.Sequence("s.%04d.png", 1, 3, 16, 12);
             // A hard link has no target to read, and the two names have nothing in common. That
             // they are one file shows in the device and inode numbers. Here output frame 1 is
             // input frame 2.
             ASSERT_EQ(link((w.dir + "s.0002.png").c_str(), (w.dir + "o.0001.png").c_str()), 0);
         },
         {vec, "--source", seq, "--clip", vectors, "--frames", "1-3", "--output", "IN/o.%04d.png"},
         "--output would write IN/o.0001.png, which is one of the input files\n"},
        {"inputs given through links that lead to the outputs",
         [](Workspace& w) {
             // The other way round from the cases above: the real files are the outputs and the
             // links are the inputs, so the input names have to be followed as well.
             w.Sequence("o.%04d.png", 1, 3, 16, 12);
             for (int t = 1; t <= 3; ++t)
                 Link("o.000" + std::to_string(t) + ".png", w.dir + "lnk.000" + std::to_string(t) + ".png");
         },
         {vec, "--source", "IN/lnk.%04d.png", "--clip", "Motion Vectors=IN/lnk.%04d.png", "--frames", "1-3", "--output",
          "IN/o.%04d.png"},
         "--output would write IN/o.0001.png, which is one of the input files\n"},
        {"a --source field wider than any frame number",
         nullptr,
         {vec, "--source", "IN/in.%2147483648d.png"},
         "--source: a frame-number field has at most 16 digits, not \"%2147483648d\""},
        {"a --clip field that wraps to a small width",
         nullptr,
         {vec, "--clip", "Motion Vectors=IN/v.%4294967297d.png"},
         "--clip \"Motion Vectors=IN/v.%4294967297d.png\": a frame-number field has at most 16 digits"},
        {"an --output field that wraps to a small width",
         nullptr,
         {vec, "--frames", "1-2", "--output", "IN/o.%4294967297d.png"},
         "at most 16 digits, not \"%4294967297d\""},
        {"an output name that links to a folder",
         [](Workspace& w) {
             // The folder stands under another name, so looking at the output's name without
             // following it would show a link and no folder.
             ASSERT_EQ(mkdir((w.dir + "d").c_str(), 0755), 0);
             Link("d", w.dir + "o.0002.png");
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "IN/o.0002.png is a folder\n"},
        {"frames that '..' makes one file",
         [](Workspace& w) {
             // "u/0001/../same.png" and "u/0002/../same.png" both come to u/same.png, though the
             // texts differ. The numbered folders have to be there, since the system looks each
             // one up before it goes back.
             for (const char* d : {"u", "u/0001", "u/0002", "u/0003"}) ASSERT_EQ(mkdir((w.dir + d).c_str(), 0755), 0);
         },
         {vec, "--size", "16x12", "--frames", "1-3", "--output", "IN/u/%04d/../same.png"},
         "frame 2 would overwrite frame 1: "},
        {"a frame's name that links to another frame's file",
         [](Workspace& w) {
             // Frame 1 is a real file and frame 2 is about to be a link to it, so writing the
             // second would go over the first.
             w.Sequence("o.%04d.png", 1, 1, 16, 12);
             Link("o.0001.png", w.dir + "o.0002.png");
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "o.0001.png and IN/o.0002.png are one file\n"},
        {"an output folder that does not exist",
         nullptr,
         {vec, "--frames", "1-2", "--output", "IN/none/out.%04d.png"},
         "/none does not exist\n"},
        {"an output folder that only the second frame's name reaches",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "0001").c_str(), 0755), 0); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/%04d/f.png"},
         "/0002 (frame 2) does not exist\n"},
        {"an output folder that is a file",
         [](Workspace& w) { w.Sequence("s.%04d.png", 1, 1, 16, 12); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/s.0001.png/o.%04d.png"},
         "s.0001.png is not a folder\n"},
        {"a file in the way further up the output folder",
         [](Workspace& w) { w.Sequence("a.%04d.png", 1, 1, 16, 12); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/a.0001.png/sub/o.%04d.png"},
         "IN/a.0001.png is not a folder\n"},
        {"an output name that is a folder",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "o.0002.png").c_str(), 0755), 0); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "o.0002.png is a folder\n"},
        {"an empty --source pattern", nullptr, {vec, "--source", ""}, "--source: the pattern is empty"},
        {"an empty --clip pattern",
         nullptr,
         {vec, "--clip", "Motion Vectors="},
         "--clip \"Motion Vectors=\": the pattern for clip \"Motion Vectors\" is empty"},
        {"a --clip without a name", nullptr, {vec, "--clip", "=IN/s.%04d.png"}, "--clip takes NAME=PATTERN, not \"="},
        {"a --param without a name", nullptr, {vec, "--param", "=1"}, "--param takes NAME=VALUE, not \"=1\""},
        {"an empty --output pattern", nullptr, {vec, "--output", ""}, "--output: the pattern is empty"},
        {"a context the plug-in lacks",
         nullptr,
         {vec, "--context", "Filter"},
         "the plug-in does not support the context Filter (it supports General)\n"},
        {"the OpenFX prefix alone as a context",
         nullptr,
         {vec, "--context", "OfxImageEffectContext"},
         "the plug-in does not support the context OfxImageEffectContext (it supports General)\n"},
        {"a matte of another size than the built-in Source",
         [](Workspace& w) { w.Sequence("m.%04d.png", 1, 3, 64, 48); },
         {v3, "--clip", "FG Matte=IN/m.%04d.png", "--frames", "1-2"},
         "clip \"FG Matte\" is 64x48, the built-in Source clip 160x120: they must be of one size (--size 64x48 makes "
         "the built-in clip that size, or give your own Source with --source)\n"},
        {"a matte too small for a built-in Source of its size",
         [](Workspace& w) { w.Sequence("m.%04d.png", 1, 3, 1, 1); },
         {v3, "--clip", "FG Matte=IN/m.%04d.png", "--frames", "1-2"},
         "clip \"FG Matte\" is 1x1, the built-in Source clip 160x120: they must be of one size (the built-in clip is "
         "at least 2x2: give your own Source with --source)\n"},
        {"a full device",
         [](Workspace& w) { Link(outputfiles::DeviceNode(w.dir, "/dev/full"), w.dir + "full.0001.png"); },
         {vec, "--frames", "1", "--size", "16x12", "--output", "IN/full.%04d.png"},
         "full.0001.png: No space left on device"},
        {"a matte one pixel high",
         [](Workspace& w) { w.Sequence("m.%04d.png", 1, 3, 64, 1); },
         {v3, "--clip", "FG Matte=IN/m.%04d.png", "--frames", "1-2"},
         "clip \"FG Matte\" is 64x1, the built-in Source clip 160x120: they must be of one size (the built-in clip is "
         "at least 2x2: give your own Source with --source)\n"},
        {"\"%%\" in place of a frame-number field",
         nullptr,
         {vec, "--frames", "1-2", "--output", "IN/out.%%04d.png"},
         "has no frame-number field"},
        {"frames whose names are links of one file",
         [](Workspace& w) {
             // The hard-link form of two frames that are one file: neither name is a link that
             // could be followed, and both exist before the run.
             w.Sequence("o.%04d.png", 1, 1, 16, 12);
             ASSERT_EQ(link((w.dir + "o.0001.png").c_str(), (w.dir + "o.0002.png").c_str()), 0);
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "frame 2 would overwrite frame 1: IN/o.0001.png and IN/o.0002.png are one file\n"},
        {"a socket at a frame's name",
         [](Workspace& w) {
             // bound through /proc: a socket's path is short, the test folder's may not be
             const int folder = open(w.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             // Zeroed, so that the rest of the path is zeros when the whole structure is handed to
             // bind.
             sockaddr_un at = {};
             at.sun_family = AF_UNIX;
             // The descriptor stands for the folder, so the path is short whatever the folder's
             // length, for example /proc/self/fd/5/o.0002.png.
             std::snprintf(at.sun_path, sizeof at.sun_path, "/proc/self/fd/%d/o.0002.png", folder);
             // It is bind that makes the name in the folder. The error is shown as text, since
             // this step depends on /proc and on the file system.
             EXPECT_EQ(bind(s, (const sockaddr*)&at, sizeof at), 0) << std::strerror(errno);
             // Closing the socket does not take its name away, so it is still there when ofxrender
             // looks.
             close(s);
             // Not before bind, which reaches the folder through this descriptor.
             close(folder);
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         ": IN/o.0002.png is a socket\n"},
        {"a link that leads to itself",
         [](Workspace& w) { Link("o.0002.png", w.dir + "o.0002.png"); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "cannot follow the link IN/o.0002.png: Too many levels of symbolic links\n"},
        {"a name too long for its folder only from frame 10000",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "f5").c_str(), 0755), 0); },
         {vec, "--size", "16x12", "--frames", "9998-10001", "--output", "IN/f5/" + std::string(247, 'n') + "%d.png"},
         "10000.png has a name of 256 bytes, more than its folder takes (at most 255)\n"},
        {"a path longer than the system takes",
         nullptr,
         {vec, "--size", "16x12", "--frames", "1-2", "--output",
          "IN/" + longFolder + std::string(240, 'n') + "%04d.png"},
         "bytes, more than the system takes (at most 4095)\n"},
    };
    // No user is given, so these run as the test's own user, root or not. None of them may
    // therefore depend on a permission being denied.
    ExpectRefused(cases);
}

// What only a user other than root is refused (root may read and write anywhere): run as root, as
// users with no rights of their own.
TEST(Refusals, WhatOnlyAUserOtherThanRootIsRefused)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    // Null means that root cannot switch users here or has no folder to share, so there is nobody
    // to run the cases as.
    if (!users) GTEST_SKIP() << why;
    // Taken from the setting and not from VECTORS_BUNDLE, as the user may be able to read just the
    // copy.
    const std::string vec = users->vectorsBundle;
    // Not const, because more cases are added below, some of them under a condition.
    std::vector<Case> cases = {
        {"an output folder that cannot be written",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "ro").c_str(), 0555), 0); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/ro/o.%04d.png"},
         "/ro: Permission denied\n"},
        {"an output folder that cannot be searched",
         [](Workspace& w) { ASSERT_EQ(mkdir((w.dir + "closed").c_str(), 0600), 0); },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/closed/o.%04d.png"},
         "cannot use IN/closed/o.0001.png: Permission denied\n"},
        {"an output file that cannot be written over",
         [](Workspace& w) {
             // Only frame 2 exists and is closed, so frame 1 could be written. As the run may make
             // no file, the refusal has to come before the first frame.
             w.Sequence("o.%04d.png", 2, 2, 16, 12);
             ASSERT_EQ(chmod((w.dir + "o.0002.png").c_str(), 0444), 0);
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "cannot write over IN/o.0002.png: Permission denied\n"},
        {"a link that leads nowhere, in a folder that takes no new files",
         [](Workspace& w) {
             // The folder is open while it is being filled and is closed as the last step. Were it
             // 0555 from the start, a test user other than root could put nothing in it.
             ASSERT_EQ(mkdir((w.dir + "ro").c_str(), 0755), 0);
             w.Sequence("ro/o.%04d.png", 1, 1, 16, 12);
             ASSERT_EQ(chmod((w.dir + "ro/o.0001.png").c_str(), 0666), 0);  // frame 1 is written in place
             // There is no gone.png, so writing through this link would mean making a new file,
             // which the folder does not allow.
             Link("gone.png", w.dir + "ro/o.0002.png");
             ASSERT_EQ(chmod((w.dir + "ro").c_str(), 0555), 0);
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/ro/o.%04d.png"},
         "cannot write in the folder IN/ro: Permission denied\n"},
        {"a link into a folder that cannot be entered",
         [](Workspace& w) {
             // Made with the right to enter it so that the frame can be written, then closed
             // below.
             ASSERT_EQ(mkdir((w.dir + "closed").c_str(), 0755), 0);
             w.Sequence("closed/f.%04d.png", 1, 1, 16, 12);
             // With 0600 the owner may list the folder but not go through it, so the link's target
             // cannot be looked up although it is there.
             ASSERT_EQ(chmod((w.dir + "closed").c_str(), 0600), 0);
             Link("closed/f.0001.png", w.dir + "o.0002.png");
         },
         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/o.%04d.png"},
         "cannot follow the link IN/o.0002.png: Permission denied\n"},
        {"a bundle whose folders cannot be read",
         [](Workspace& w) {
             // The bundle's own folder can be read, so the refusal comes from a step further in.
             ASSERT_EQ(mkdir((w.dir + "X.ofx.bundle").c_str(), 0755), 0);
             // Mode 0 lets a user other than root neither list the folder nor enter it, and the
             // message has to name this inner folder.
             ASSERT_EQ(mkdir((w.dir + "X.ofx.bundle/Contents").c_str(), 0), 0);
         },
         {"IN/X.ofx.bundle", "--size", "16x12"},
         "cannot read the plug-in bundle or file IN/X.ofx.bundle/Contents/"},
    };
    // The machine's own device is linked to and no node is made, so this case also works when the
    // test is not run as root.
    cases.push_back({"a link to a device the user may not write",
                     [](Workspace& w) { Link("/dev/kmsg", w.dir + "k.0002.png"); },
                     {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/k.%04d.png"},
                     "cannot write to IN/k.0002.png: Permission denied\n"});
    // These cases need files that belong to someone other than the user who runs ofxrender, which
    // takes root to arrange.
    if (users->twoUsers) {
        // root's pipe, which only root may write
        cases.push_back({"a link to a pipe the user may not write",
                         [](Workspace& w) {
                             // The pipe stays root's, because ExpectRefused hands over the case's
                             // folder and not what is in it. With 0644 the user may read it but
                             // not write.
                             ASSERT_EQ(mkfifo((w.dir + "pipe").c_str(), 0644), 0);
                             Link("pipe", w.dir + "p.0002.png");
                         },
                         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/p.%04d.png"},
                         "cannot write to IN/p.0002.png: Permission denied\n"});
        // a folder a team shares: only a link's owner may replace it there
        const otherusers::User owner = users->second;
        // The owner is captured by value: the variable ends with this block, while the setup is
        // not called until ExpectRefused runs after it.
        cases.push_back({"another user's link that leads nowhere, in a sticky folder",
                         [owner](Workspace& w) {
                             ASSERT_EQ(mkdir((w.dir + "shared").c_str(), 0777), 0);
                             // The mode given to mkdir is cut down by the umask, so chmod sets the
                             // sticky bit and the write bits for all users exactly.
                             ASSERT_EQ(chmod((w.dir + "shared").c_str(), 01777), 0);
                             Link("gone.png", w.dir + "shared/o.0002.png");
                             // The link goes to the second user and the folder stays root's. The
                             // first user owns neither, and in a sticky folder one of the two is
                             // needed to replace a name.
                             otherusers::Own(w.dir + "shared/o.0002.png", owner);
                         },
                         {vec, "--size", "16x12", "--frames", "1-2", "--output", "IN/shared/o.%04d.png"},
                         "IN/shared/o.0002.png is a link that leads nowhere, which only its owner may replace in the "
                         "folder IN/shared\n"});
    }
    // When the test is not run as root, first has uid -1: Own then changes nothing and the build's
    // own program is run.
    ExpectRefused(cases, users->first, users->base);
}

// What file flags and mounts keep a frame from: an append-only or immutable frame is written
// neither in place nor by a rename, and a rename cannot replace a file that another is mounted on
// (where the frame is written in place anyway, the mount takes it). Refused before frame 1.
TEST(Refusals, AppendOnlyImmutableAndMountedFramesBeforeTheFirstFrame)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root sets file flags and mounts files";
    const std::vector<std::string> args = {VECTORS_BUNDLE, "--size",   "16x12",        "--frames",
                                           "1-2",          "--output", "IN/o.%04d.png"};
    // Does the checks of ExpectRefused for a folder that the caller has set up, as the flag or the
    // mount has to be in force during the run. It also asks for more: exit code 2 and the whole
    // message, not a part of it.
    auto expectRefused = [&](Workspace& w, const branches::Branch& branch, const std::string& reason) {
        std::string err;
        std::vector<std::string> made, changed;
        EXPECT_EQ(w.Run(args, branch, {}, &err, &made, &changed), 2) << err;
        // The folder appears in two forms: inside the quotes as the pattern was given, with each
        // "%" doubled, and after it as the plain path of the file.
        EXPECT_EQ(err, "ofxrender: --output \"" + patterns::PatternOf(w.dir) + "o.%04d.png\": cannot write over " +
                           w.dir + "o.0002.png: " + reason + "\n");
        EXPECT_TRUE(made.empty()) << made.size() << " files made, the first " << (made.empty() ? "" : made[0]);
        EXPECT_TRUE(changed.empty()) << changed.size() << " files changed";
    };
    const struct {
        const char* what;
        int flag;
        const char* reason;
    } flags[] = {{"an append-only frame", FS_APPEND_FL, "it is append-only (chattr +a)"},
                 {"an immutable frame", FS_IMMUTABLE_FL, "it is immutable (chattr +i)"}};
    for (const branches::Branch& branch : branches::Both()) {
        for (const auto& f : flags) {
            SCOPED_TRACE(std::string(f.what) + " (" + branch.name + ")");
            Workspace w;
            // Frame 1 is not there and nothing stands in its way, so a refusal that came too late
            // would leave it behind in made.
            w.Sequence("o.%04d.png", 2, 2, 16, 12);
            // Declared after w, so it is destroyed first, while the folder and the file are still
            // there.
            FileFlags set(w.dir + "o.0002.png", f.flag);
            // GTEST_SKIP leaves the whole test, so the remaining branches and the mount below are
            // skipped as well.
            if (!set.Unavailable().empty()) GTEST_SKIP() << set.Unavailable();
            expectRefused(w, branch, f.reason);
        }
        SCOPED_TRACE(std::string("a frame another file is mounted on (") + branch.name + ")");
        Workspace w;
        w.Sequence("o.%04d.png", 2, 2, 16, 12);
        // A 4x4 frame, which IsRendered does not take for a render of 16x12.
        outputfiles::PlantFrame(w.dir + "shown.0001.png");
        // From here o.0002.png shows the bytes of shown.0001.png. Like the flags above, it is
        // declared after w, so that it goes before the folder does.
        BindMount bind(w.dir + "shown.0001.png", w.dir + "o.0002.png");
        if (!bind.Unavailable().empty()) GTEST_SKIP() << bind.Unavailable();
        expectRefused(w, branch,
                      "another file is mounted on its name, and a frame renamed onto it cannot replace that");
        // with a second link the frame is written in place, into the file mounted there
        ASSERT_EQ(link((w.dir + "shown.0001.png").c_str(), (w.dir + "shown-too.png").c_str()), 0);
        std::string err;
        std::vector<std::string> made, changed;
        // The same command as the one refused above, so the second link is what turns the result
        // from 2 to 0.
        EXPECT_EQ(w.Run(args, branch, {}, &err, &made, &changed), 0) << err;
        // Read by the name that was not mounted on. It shares its inode with the mounted file, so
        // a 16x12 frame here shows that the bytes went into that file. A rename would have left
        // the old 4x4 frame under this name.
        EXPECT_TRUE(outputfiles::IsRendered(w.dir + "shown-too.png"));
    }
}

// A frame the user may write, in a folder where they may not make files, is not refused: with no
// new file to be made beside it, it is written in place, as cp would, given by its name or through
// a link.
TEST(Refusals, AFrameInAFolderThatTakesNoNewFilesIsWrittenInPlace)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    for (const branches::Branch& branch : branches::Both()) {
        SCOPED_TRACE(branch.name);
        Workspace w(users->base);
        ASSERT_EQ(mkdir((w.dir + "ro").c_str(), 0755), 0);
        // Planted at 4x4, so that a width of 16 at the end shows a new frame.
        outputfiles::PlantFrame(w.dir + "ro/f.0001.png");
        outputfiles::PlantFrame(w.dir + "ro/real.0001.png");
        // Run as root, these files belong to root and the user is a stranger to them, so they need
        // write permission for others. chmod is used as it is not cut by the umask.
        for (const char* f : {"ro/f.0001.png", "ro/real.0001.png"}) ASSERT_EQ(chmod((w.dir + f).c_str(), 0666), 0);
        // The link lies in a folder where the user may make files, and its target in one where
        // they may not, so it is the target's folder that counts.
        Link("ro/real.0001.png", w.dir + "o.0001.png");
        otherusers::Own(w.dir, users->first);
        // Closed after the frames are in place. The folder was not handed over by Own, so as root
        // it belongs to root and the user gets the rights of others.
        ASSERT_EQ(chmod((w.dir + "ro").c_str(), 0555), 0);
        struct stat st;
        ASSERT_EQ(stat((w.dir + "ro/f.0001.png").c_str(), &st), 0);
        // The inode number tells the two ways of writing apart: writing in place keeps it, and a
        // new file renamed onto the name brings another.
        const ino_t given = st.st_ino;
        ASSERT_EQ(stat((w.dir + "ro/real.0001.png").c_str(), &st), 0);
        const ino_t linked = st.st_ino;
        // Both runs share the folder, so each must change its own frame and leave the other's
        // alone.
        for (const char* pattern : {"IN/ro/f.%04d.png", "IN/o.%04d.png"}) {
            std::string err;
            std::vector<std::string> made, changed;
            const int rc = w.Run({users->vectorsBundle, "--size", "16x12", "--frames", "1", "--output", pattern},
                                 branch, users->first, &err, &made, &changed);
            EXPECT_EQ(rc, 0) << pattern << ": " << err;
            EXPECT_TRUE(made.empty()) << pattern << ": " << made.size() << " files made";
            // The count is 1 for the link as well: its own text stays the same, and the file that
            // changes is ro/real.0001.png.
            EXPECT_EQ(changed.size(), 1u) << pattern;
        }
        ofxrender::Image img;
        for (const auto& f : {std::make_pair("ro/f.0001.png", given), std::make_pair("ro/real.0001.png", linked)}) {
            ASSERT_EQ(stat((w.dir + f.first).c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, f.second) << f.first << " was replaced, not written in place";
            // By now why is free to take the reader's error, since the setting was found.
            EXPECT_TRUE(ofxrender::ReadImage(w.dir + f.first, &img, &why) && img.width == 16) << f.first << why;
        }
        // Without write permission on the folder a user other than root could not take the frames
        // out of it, and it could not be cleared away.
        ASSERT_EQ(chmod((w.dir + "ro").c_str(), 0755), 0);
    }
}

// An output whose name differs from an input's only by case, in the input's folder, is refused
// before frame 1 where the folder may take the two for one file (a FUSE drive here: exFAT, FAT),
// unless it lists the two apart; a folder known to tell case (this machine's) takes it.
TEST(Refusals, AnOutputNamedAsAnInputButForCase)
{
    // The cases below hold references to these two, so they have to be declared first and live as
    // long as the table.
    const branches::Branch fuse = {"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}}, local = {"this machine", {}};
    const struct {
        const char* what;
        const branches::Branch& drive;
        const char* input;   // a pattern, in the case's folder
        const char* output;  // frames 1 and 2 there already, or none
        bool outputsThere;
        bool refused;
    } cases[] = {
        {"a new output, on a drive that may ignore case", fuse, "Shot.%04d.png", "shot.%04d.png", false, true},
        {"letters beyond ASCII", fuse, "\xc3\x89t\xc3\xa9.%04d.png", "\xc3\xa9t\xc3\xa9.%04d.png", false, true},
        {"outputs listed apart from the inputs", fuse, "Shot.%04d.png", "shot.%04d.png", true, false},
        {"a folder known to tell case", local, "Shot.%04d.png", "shot.%04d.png", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.Sequence(c.input, 0, 3, 16, 12);
        // The planted outputs are 4x4 and the render takes the inputs' 16x12, so a frame that is
        // written is sure to differ from what was there.
        if (c.outputsThere) w.Sequence(c.output, 1, 2, 4, 4);
        const std::string in = std::string("IN/") + c.input;
        std::string err;
        std::vector<std::string> made, changed;
        const int rc = w.Run({VECTORS_BUNDLE, "--source", in, "--clip", "Motion Vectors=" + in, "--frames", "1-2",
                              "--output", std::string("IN/") + c.output},
                             c.drive, {}, &err, &made, &changed);
        // Names without the folder, as the lists from Run give them; the message below puts the
        // folder before them.
        const std::string first = ofxrender::ExpandPattern(c.output, 1), input = ofxrender::ExpandPattern(c.input, 1);
        if (c.refused) {
            EXPECT_EQ(rc, 2) << err;
            // The first frame alone is named, although frame 2 clashes in the same way.
            EXPECT_EQ(err, "ofxrender: --output would write " + w.dir + first + ", which differs from the input file " +
                               w.dir + input + " only by case, in a folder that may take the two for one\n");
            EXPECT_TRUE(made.empty() && changed.empty());
        } else {
            EXPECT_EQ(rc, 0) << err;
            // the outputs alone are written
            std::vector<std::string> written = c.outputsThere ? changed : made;
            std::sort(written.begin(), written.end());
            // An exact list, so an input that was touched or a temporary file left behind would
            // fail the test.
            EXPECT_EQ(written, (std::vector<std::string>{first, ofxrender::ExpandPattern(c.output, 2)}));
            // The other list has to be empty: nothing new beside outputs that existed, and nothing
            // changed where they are new.
            EXPECT_TRUE((c.outputsThere ? made : changed).empty());
        }
    }
}

}  // namespace refusals_test
