/*
 * Reads the header of an EXR file without OpenEXR and judges from it whether the file's layout is
 * sound and small enough to read. ReadExrHeader opens the file, feeds its bytes through
 * HeaderBytes to a Parser, and collects an ExrPart for each part, refusing damaged, deep or
 * unknown kinds with a one-line reason. CheckExrTables and CheckExrLimits then work on that result
 * alone, without touching the file again. Both rely on ExrPart::Chunks, which divides by tile
 * sizes and so needs a part that the parser's Layout step has accepted.
 */
#include "testhost/ofxrender/exrheader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "testhost/ofxrender/imagesize.h"

namespace ofxrender
{

// Rows stored together in one scanline chunk; a compression not named here has one row a chunk.
// With Zip, 1080 rows make 68 chunks, the last one holding 8 rows.
int ExrLinesPerChunk(ExrCompression c)
{
    switch (c) {
    case ExrCompression::Zip:
    case ExrCompression::Pxr24: return 16;
    case ExrCompression::Piz:
    case ExrCompression::B44:
    case ExrCompression::B44a:
    case ExrCompression::Dwaa: return 32;
    case ExrCompression::Dwab: return 256;
    default: return 1;
    }
}

namespace
{
// Levels of a side of `size` pixels: 1 + log2 of it, rounded as the part says.
int LevelCount(long long size, int roundingMode)
{
    // For size 5, rounding down goes 5, 2, 1 and gives 3 levels; rounding up goes 5, 3, 2, 1 and
    // gives 4.
    int levels = 1;
    for (long long s = size; s > 1; ++levels) s = roundingMode ? (s + 1) / 2 : s / 2;
    return levels;
}
// Halves `size` once per level. Rounding down takes a side of 1 to 0, which happens to the shorter
// side of an oblong image while the longer one still has levels to go, so the result is held at 1
// or more.
long long LevelSize(long long size, int level, int roundingMode)
{
    for (int l = 0; l < level; ++l) size = roundingMode ? (size + 1) / 2 : size / 2;
    return std::max(1LL, size);
}
// Rounds up for positive numbers, so that a partly filled tile or block counts as one: 100 pixels
// in tiles of 64 give 2.
long long CeilDiv(long long a, long long b) { return (a + b - 1) / b; }
// Counts past any file's chunks stop here, so that the far ends of int windows never overflow.
const long long kManyChunks = 1LL << 62;
// Tests by division before it multiplies, as the product itself might not fit. A zero `a` gives 0
// and keeps the division from being reached.
long long Times(long long a, long long b) { return a && b > kManyChunks / a ? kManyChunks : a * b; }
}  // namespace

// Counts the chunks the layout calls for, which is also the number of entries in the part's offset
// table. The windows must not be empty and the tile sides must be at least 1, as Layout makes sure
// before it calls this.
long long ExrPart::Chunks() const
{
    const long long w = data.maxX - data.minX + 1, h = data.maxY - data.minY + 1;
    if (!tiled) return CeilDiv(h, ExrLinesPerChunk(compression));
    if (levelMode == 0) return Times(CeilDiv(w, tileWidth), CeilDiv(h, tileHeight));
    long long n = 0;
    // Both sides shrink together, and the longer one decides the number of levels. A 4x4 image in
    // 2x2 tiles, rounding down, has levels of 4x4, 2x2 and 1x1 with 4, 1 and 1 tiles: 6 chunks.
    if (levelMode == 1) {
        const int levels = LevelCount(std::max(w, h), roundingMode);
        for (int l = 0; l < levels; ++l)
            n = std::min(kManyChunks, n + Times(CeilDiv(LevelSize(w, l, roundingMode), tileWidth),
                                                CeilDiv(LevelSize(h, l, roundingMode), tileHeight)));
        return n;
    }
    // Here the two sides shrink independently, and every width level is paired with every height
    // level. The sum over pairs equals the product of the two sums: the same 4x4 image has 2+1+1 =
    // 4 tiles across its levels and 4 down, so 16 chunks.
    long long across = 0, down = 0;
    for (int l = 0; l < LevelCount(w, roundingMode); ++l) across += CeilDiv(LevelSize(w, l, roundingMode), tileWidth);
    for (int l = 0; l < LevelCount(h, roundingMode); ++l) down += CeilDiv(LevelSize(h, l, roundingMode), tileHeight);
    return Times(across, down);
}

namespace
{
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The header's bytes, read from the file as the parser comes to them: never more than the
// bound, and never past the end of the file.
class HeaderBytes
{
public:
    // `file` stays the caller's to close, and has to be at its start, since the first read is
    // taken as byte 0. `fileBytes` is its size at opening.
    HeaderBytes(FILE* file, long long fileBytes) : file_(file), fileBytes_(fileBytes) {}
    // False where the header would run past the file or the bound: `*cut` says which.
    bool Need(size_t n, bool* cut)
    {
        // On success at least `n` bytes can be read from At(). The buffer may move when it grows,
        // so a pointer from At() must not be used after the next Need.
        if (pos_ + n <= bytes_.size()) return true;
        const long long want = (long long)(pos_ + n);
        *cut = want > fileBytes_;
        // Refused before the buffer is resized, so a size field of two billion in a small file
        // costs no memory.
        if (*cut || want > kMaxExrHeaderBytes) return false;
        // read ahead in blocks, so that small attributes cost one read between them
        const size_t upTo = (size_t)std::min({fileBytes_, kMaxExrHeaderBytes, std::max(want, (long long)bytes_.size() + 65536)});
        const size_t had = bytes_.size();
        // Reads follow one another without seeking, so the file's position matches the buffer's
        // length. A short read, as when the file shrank after it was opened, trims the buffer and
        // is reported as cut.
        bytes_.resize(upTo);
        const size_t got = std::fread(&bytes_[had], 1, upTo - had, file_);
        bytes_.resize(had + got);
        *cut = pos_ + n > bytes_.size();
        return !*cut;
    }
    const char* At() const { return bytes_.data() + pos_; }
    // Does no check of its own: the bytes skipped must have been covered by a Need.
    void Skip(size_t n) { pos_ += n; }
    size_t Pos() const { return pos_; }

private:
    FILE* file_;
    long long fileBytes_;
    // Everything read so far from the start of the file; consumed bytes are kept, so that pos_ is
    // also the offset in the file.
    std::string bytes_;
    size_t pos_ = 0;
};

// Puts the little-endian bytes together one by one, so neither the machine's byte order nor the
// alignment of `p` matters. The step through unsigned char stops a byte of 0x80 or more from
// spreading its sign: fe ff ff ff gives -2.
int32_t Int32(const char* p)
{
    uint32_t v = (uint32_t)(unsigned char)p[0] | (uint32_t)(unsigned char)p[1] << 8 |
                 (uint32_t)(unsigned char)p[2] << 16 | (uint32_t)(unsigned char)p[3] << 24;
    int32_t s;
    std::memcpy(&s, &v, 4);
    return s;
}

// An attribute's or channel's name as a reason shows it: printable, and cut when long.
std::string Shown(const std::string& name)
{
    // A cut name is 29 characters and three dots, 32 in all, the same as the longest one shown
    // whole.
    std::string s = name.size() > 32 ? name.substr(0, 29) + "..." : name;
    for (char& c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return s;
}

// Reads one part at a time from the shared HeaderBytes. Its methods return false once `error` is
// set, and parsing stops there: the read position is then somewhere inside the header and is of no
// further use.
class Parser
{
public:
    Parser(HeaderBytes* in, int maxName) : in_(in), maxName_(maxName) {}
    std::string error;  // the reason, without the file's name

    // A name ended by a zero byte: at most maxName_ bytes; "" for the empty name that ends a
    // header. False where it is longer or the header is cut.
    bool Name(std::string* name, const char* what)
    {
        name->clear();
        for (;;) {
            bool cut = false;
            if (!in_->Need(1, &cut)) return Fail(cut, std::string("in ") + what);
            const char c = *in_->At();
            in_->Skip(1);
            if (!c) return true;
            // Tested after the zero byte is ruled out, so a name of exactly maxName_ bytes passes
            // and one more byte is refused.
            if ((int)name->size() == maxName_)
                return Damaged(std::string(what) + " \"" + Shown(*name) + "\" is longer than " +
                               std::to_string(maxName_) + " bytes");
            *name += c;
        }
    }

    // One part's attributes, until the empty name.
    bool Part(ExrPart* part, bool singleTiled, bool multipart)
    {
        // The positions follow the `names` array below, which turns a missing entry into its
        // reason; the two must be kept in the same order.
        bool have[6] = {};  // channels, compression, dataWindow, displayWindow, lineOrder, tiles
        std::string type;
        for (;;) {
            std::string name, typeName;
            if (!Name(&name, "an attribute's name")) return false;
            if (name.empty()) break;
            if (!Name(&typeName, ("the type of attribute " + Shown(name)).c_str())) return false;
            bool cut = false;
            if (!in_->Need(4, &cut)) return Fail(cut, "in attribute " + Shown(name));
            const int32_t size = Int32(in_->At());
            in_->Skip(4);
            // Has to come before the cast to size_t, which would turn a negative size into a huge
            // one.
            if (size < 0) return Damaged("attribute " + Shown(name) + " has a size of " + std::to_string(size));
            if (!in_->Need((size_t)size, &cut)) return Fail(cut, "in attribute " + Shown(name));
            // Points into the HeaderBytes buffer. It stays good through this pass because nothing
            // calls Need again until the value has been used and skipped.
            const char* v = in_->At();
            // Checks the declared type and, unless `bytes` is negative, the exact length. The
            // fixed offsets read from `v` below depend on that length check.
            auto expect = [&](const char* t, int bytes) {
                if (typeName != t) return Damaged("attribute " + name + " is of type " + Shown(typeName) + ", not " + t);
                if (bytes >= 0 && size != bytes)
                    return Damaged("attribute " + name + " holds " + std::to_string(size) + " bytes, not " +
                                   std::to_string(bytes));
                return true;
            };
            // Attributes may come in any order, and one given twice takes its later value. A name
            // not listed here is passed over by its size, with no check of its type.
            if (name == "channels") {
                if (!expect("chlist", -1) || !Channels(v, size, &part->channels)) return false;
                have[0] = true;
            } else if (name == "compression") {
                if (!expect("compression", 1)) return false;
                if ((unsigned char)v[0] > 9) return Damaged("unknown compression " + std::to_string((unsigned char)v[0]));
                part->compression = (ExrCompression)(unsigned char)v[0];
                have[1] = true;
            } else if (name == "dataWindow" || name == "displayWindow") {
                if (!expect("box2i", 16)) return false;
                ExrBox& b = name == "dataWindow" ? part->data : part->display;
                b = {Int32(v), Int32(v + 4), Int32(v + 8), Int32(v + 12)};
                have[name == "dataWindow" ? 2 : 3] = true;
            } else if (name == "lineOrder") {
                if (!expect("lineOrder", 1)) return false;
                if ((unsigned char)v[0] > 2) return Damaged("unknown line order " + std::to_string((unsigned char)v[0]));
                part->lineOrder = (unsigned char)v[0];
                have[4] = true;
            } else if (name == "tiles") {
                if (!expect("tiledesc", 9)) return false;
                // Taken as unsigned so that a side with its top bit set keeps the value the file
                // states: ff ff ff ff becomes 4294967295, which Layout refuses and names in its
                // reason.
                part->tileWidth = (uint32_t)Int32(v);
                part->tileHeight = (uint32_t)Int32(v + 4);
                // One byte holds both: the low four bits are the level mode and the high four the
                // rounding. 0x11 gives mode 1 and rounding 1.
                part->levelMode = (unsigned char)v[8] & 0xf;
                part->roundingMode = (unsigned char)v[8] >> 4;
                have[5] = true;
            } else if (name == "type") {
                if (!expect("string", -1)) return false;
                type.assign(v, (size_t)size);
            } else if (name == "chunkCount") {
                if (!expect("int", 4)) return false;
                part->chunkCount = Int32(v);
            }
            in_->Skip((size_t)size);
        }
        // what the part is: its type where it has one (which a multi-part file's parts must)
        if (multipart && type.empty()) return Damaged("a part has no type");
        if (type.empty()) {
            part->tiled = singleTiled;
        } else if (type == "scanlineimage" || type == "tiledimage") {
            // In a multi-part file the type alone decides whether the part is tiled. In a
            // single-part file the version's flag says it as well, and the two have to agree.
            part->tiled = type == "tiledimage";
            if (!multipart && part->tiled != singleTiled)
                return Damaged("its type " + type + " and its version's tile flag disagree");
        } else if (type == "deepscanline" || type == "deeptile") {
            // Leaves before the checks on attributes and layout. ReadExrHeader refuses a deep part
            // straight after this, so its other fields are not relied on.
            part->deep = true;
            return true;
        } else {
            return Damaged("unknown part type \"" + Shown(type) + "\"");
        }
        // A negative count is treated as none given, here and in Layout. A single-part file may
        // leave it out.
        if (multipart && part->chunkCount < 0) return Damaged("a part has no chunkCount");
        const char* names[] = {"channels", "compression", "dataWindow", "displayWindow", "lineOrder", "tiles"};
        // The first five are required of every part that gets here, the tile description just of a
        // tiled one.
        for (int i = 0; i < 6; ++i)
            if (!have[i] && (i < 5 || part->tiled)) return Damaged(std::string("no ") + names[i] + " attribute");
        return Layout(*part);
    }

    // Returns false in every case, so that a caller can set the reason and leave in one statement.
    bool Damaged(const std::string& what)
    {
        error = "damaged EXR header: " + what;
        return false;
    }

private:
    // Turns the `cut` of a failed Need into a reason: the file ended too soon, or the header
    // passed the size bound.
    bool Fail(bool cut, const std::string& where)
    {
        if (cut) return Damaged("the file ends " + where);
        error = "its header is larger than ofxrender reads (over " + std::to_string(kMaxExrHeaderBytes) + " bytes)";
        return false;
    }

    // Parses a run of entries, each a zero-ended name and 16 bytes, closed by an empty name. One
    // channel "R" takes 2 + 16 bytes and the closing zero 1, so the list holds 19. Works within
    // the `size` bytes already loaded and reads nothing more from the file.
    bool Channels(const char* v, int32_t size, std::vector<ExrChannel>* out)
    {
        out->clear();
        int32_t at = 0;
        for (;;) {
            std::string name;
            for (; at < size && v[at]; ++at) {
                if ((int)name.size() == maxName_) return Damaged("a channel's name is longer than " + std::to_string(maxName_) + " bytes");
                name += v[at];
            }
            if (at >= size) return Damaged("its channel list is cut off");
            ++at;
            if (name.empty()) break;
            // Compared as what is left, so `at` is not pushed past the end by the test itself. The
            // 16 bytes are then read at offsets 0, 8 and 12; the four from offset 4 are ignored.
            if (size - at < 16) return Damaged("its channel list is cut off at channel " + Shown(name));
            ExrChannel c;
            c.name = name;
            const int32_t type = Int32(v + at);
            if (type < 0 || type > 2) return Damaged("channel " + Shown(name) + " has an unknown type " + std::to_string(type));
            c.type = (ExrSampleType)type;
            c.xSampling = Int32(v + at + 8);
            c.ySampling = Int32(v + at + 12);
            // A sampling below 1 has to stop here, because Layout takes remainders by it and zero
            // would crash.
            if (c.xSampling < 1 || c.ySampling < 1)
                return Damaged("channel " + Shown(name) + " has sampling " + std::to_string(c.xSampling) + "x" +
                               std::to_string(c.ySampling));
            at += 16;
            out->push_back(c);
        }
        // The closing empty name must be the last byte of the attribute, or the stated size and
        // the content disagree.
        if (at != size) return Damaged("its channel list has bytes after its end");
        return true;
    }

    // What OpenEXR needs of a part to lay its chunks out.
    bool Layout(const ExrPart& p)
    {
        // Both ends belong to the window, so equal ends mean one pixel and just a minimum above
        // the maximum is empty.
        if (p.data.minX > p.data.maxX || p.data.minY > p.data.maxY) return Damaged("its data window is empty");
        if (p.display.minX > p.display.maxX || p.display.minY > p.display.maxY)
            return Damaged("its display window is empty");
        // The window's corner and its size must both be multiples of the sampling. With 2x2
        // sampling a window from 0 to 1919 across passes, as 1920 is even; one from 1 to 1920
        // fails on its corner. Negative corners work too, since a remainder of any sign counts as
        // a failure.
        for (const ExrChannel& c : p.channels)
            if ((p.data.minX % c.xSampling) || (p.data.minY % c.ySampling) ||
                ((p.data.maxX - p.data.minX + 1) % c.xSampling) || ((p.data.maxY - p.data.minY + 1) % c.ySampling))
                return Damaged("channel " + Shown(c.name) + "'s sampling does not divide the data window");
        // Must stay ahead of the chunk count test below: Chunks divides by the tile sides, and
        // would treat an unknown level mode as mode 2.
        if (p.tiled) {
            if (p.tileWidth < 1 || p.tileHeight < 1 || p.tileWidth > INT_MAX || p.tileHeight > INT_MAX)
                return Damaged("its tiles are " + std::to_string(p.tileWidth) + "x" + std::to_string(p.tileHeight));
            if (p.levelMode > 2 || p.roundingMode > 1) return Damaged("its tiles' levels are of an unknown kind");
        }
        // A stated count has to equal the computed one. For 100 rows of Zip that is 7, so a count
        // of 6 or 8 is refused.
        if (p.chunkCount >= 0 && p.chunkCount != p.Chunks())
            return Damaged("its chunkCount is " + std::to_string(p.chunkCount) + " where its layout has " +
                           std::to_string(p.Chunks()) + " chunks");
        return true;
    }

    HeaderBytes* in_;
    int maxName_;
};
}  // namespace

bool ReadExrHeader(const std::string& path, ExrHeader* header, std::string* error)
{
    // Closed on every return by FileCloser. The size and kind are then asked of the open file and
    // not of the path, so they describe the file being read even if the path is replaced
    // meanwhile.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st;
    if (!file || fstat(fileno(file.get()), &st) != 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // On Linux a folder can be opened for reading, so a successful open does not prove this is a
    // file.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a file";
        return false;
    }
    // Filled in locally and moved out at the end, so `*header` is unchanged after a failure.
    ExrHeader h;
    h.fileBytes = (long long)st.st_size;
    HeaderBytes in(file.get(), h.fileBytes);
    bool cut = false;
    if (!in.Need(8, &cut) || Int32(in.At()) != 20000630) {
        *error = path + ": not an EXR file";
        return false;
    }
    h.version = Int32(in.At() + 4);
    in.Skip(8);
    const int kTiled = 0x200, kLongNames = 0x400, kDeep = 0x800, kMultipart = 0x1000;
    // The low byte is the version number and the rest are flags. 0x202 is version 2 with the tile
    // flag; a bit outside the four known flags is refused, since it could change how the header is
    // laid out.
    if ((h.version & 0xff) != 2 || (h.version & ~(0xff | kTiled | kLongNames | kDeep | kMultipart))) {
        *error = path + ": an EXR file of a version ofxrender does not read (version field " +
                 std::to_string(h.version & 0xff) + ", flags 0x" +
                 [](int f) {
                     char b[16];
                     std::snprintf(b, sizeof b, "%x", (unsigned)f);
                     return std::string(b);
                 }(h.version & ~0xff) +
                 ")";
        return false;
    }
    h.multipart = h.version & kMultipart;
    const bool deepFlag = h.version & kDeep;
    if (deepFlag && !h.multipart) {
        *error = path + ": it holds deep data, which ofxrender does not read";
        return false;
    }
    // The long-names flag raises the limit for attribute, type and channel names alike.
    Parser parser(&in, (h.version & kLongNames) ? 255 : 31);
    if (h.multipart && (h.version & kTiled)) {
        parser.Damaged("a multi-part file with the single-part tile flag");
        *error = path + ": " + parser.error;
        return false;
    }
    // A single-part file goes through once and leaves at the bottom; a multi-part file repeats
    // until it meets an empty header.
    for (;;) {
        if (h.multipart) {
            // an empty header ends the list
            if (!in.Need(1, &cut)) {
                parser.Damaged("the file ends in its headers");
                *error = path + ": " + parser.error;
                return false;
            }
            // Just looks at the byte: a nonzero one is the first letter of the next part's first
            // attribute and must be left for the parser.
            if (!*in.At()) {
                in.Skip(1);
                break;
            }
        }
        ExrPart part;
        if (!parser.Part(&part, h.version & kTiled, h.multipart)) {
            *error = path + ": " + parser.error;
            return false;
        }
        h.parts.push_back(part);
        // The part is added to the list first, so the list's size is its number counted from 1.
        if (part.deep) {
            *error = path + ": " + (h.multipart ? "part " + std::to_string(h.parts.size()) + " of it" : "it") +
                     " holds deep data, which ofxrender does not read";
            return false;
        }
        if (!h.multipart) break;
    }
    // Reached by a multi-part file whose first header is already the empty one.
    if (h.parts.empty()) {
        *error = path + ": damaged EXR header: it has no parts";
        return false;
    }
    // Where the headers end and the offset tables begin, which CheckExrTables builds on.
    h.headerBytes = (long long)in.Pos();
    *header = std::move(h);
    return true;
}

bool CheckExrTables(const ExrHeader& header, const std::string& path, std::string* error)
{
    // every part's offset table, eight bytes a chunk, lies between the headers and the chunks
    long long tables = 0;
    for (const ExrPart& p : header.parts) tables = std::min(tables + p.Chunks(), kManyChunks);
    // Divides the space left instead of multiplying the count, which may be too large to multiply
    // by 8. Seven chunks need 56 bytes: with 55 left the division gives 6, and the file is
    // refused.
    if (tables <= (header.fileBytes - header.headerBytes) / 8) return true;
    *error = path + ": damaged EXR file: its offset tables (" + std::to_string(tables) + " chunks) run past its end";
    return false;
}

// The chunk limits grow with the display window, with a floor for small images. A 1920x1080 window
// has 2073600 pixels, which allows 8294400 pixels in a chunk, 32 bytes for each of those, and
// 518400 chunks, unless the floor is higher.
long long ExrChunkPixelLimit(long long displayPixels) { return std::max(4 * displayPixels, kExrChunkFloorPixels); }
long long ExrChunkByteLimit(long long displayPixels) { return 32 * ExrChunkPixelLimit(displayPixels); }
long long ExrChunkCountLimit(long long displayPixels) { return std::max(displayPixels / 4, kExrChunkFloorPixels); }

// Sizes a chunk at full resolution, cut to the data window: tiles of 64x64 over a 100x50 window
// give 64x50. Smaller levels cannot exceed it.
ExrChunkSize LargestExrChunk(const ExrPart& part)
{
    const long long w = part.data.maxX - part.data.minX + 1, h = part.data.maxY - part.data.minY + 1;
    ExrChunkSize c;
    c.width = part.tiled ? std::min(w, part.tileWidth) : w;
    c.height = std::min(h, part.tiled ? part.tileHeight : (long long)ExrLinesPerChunk(part.compression));
    long long perPixel = 0;
    // Counts each channel as if it had a sample at every pixel. One with coarser sampling holds
    // fewer, so for it the total is an upper bound.
    for (const ExrChannel& ch : part.channels) perPixel += ch.Bytes();
    c.bytes = c.width * c.height * perPixel;
    return c;
}

bool CheckExrLimits(const ExrPart& part, const std::string& path, std::string* error)
{
    const long long displayPixels =
        (part.display.maxX - part.display.minX + 1) * (part.display.maxY - part.display.minY + 1);
    const long long w = part.data.maxX - part.data.minX + 1, h = part.data.maxY - part.data.minY + 1;
    const std::string display = std::to_string(part.display.maxX - part.display.minX + 1) + "x" +
                                std::to_string(part.display.maxY - part.display.minY + 1) + " display window";
    // Comes first so that the products of width and height below work on sides already known to be
    // bounded.
    if (w > kMaxExrRowPixels || h > kMaxExrRowPixels) {
        *error = path + ": its data window is too large to read: " + std::to_string(w) + "x" + std::to_string(h) +
                 " (at most " + std::to_string(kMaxExrRowPixels) + " pixels a side)";
        return false;
    }
    const ExrChunkSize c = LargestExrChunk(part);
    const char* what = part.tiled ? "tiles" : "blocks of rows";
    if (c.width * c.height > ExrChunkPixelLimit(displayPixels)) {
        *error = path + ": its chunks are too large to read: " + what + " of " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " pixels (at most " + std::to_string(ExrChunkPixelLimit(displayPixels)) +
                 " pixels for a " + display + ")";
        return false;
    }
    // Needed beside the pixel limit, because many channels can make a chunk heavy while its pixel
    // count is modest.
    if (c.bytes > ExrChunkByteLimit(displayPixels)) {
        *error = path + ": its chunks are too large to read: " + what + " of " + std::to_string(c.bytes) +
                 " bytes (" + std::to_string(part.channels.size()) + " channels; at most " +
                 std::to_string(ExrChunkByteLimit(displayPixels)) + " bytes for a " + display + ")";
        return false;
    }
    // Catches the opposite case of the size limits: very small tiles pass those but can come in
    // huge numbers.
    if (part.Chunks() > ExrChunkCountLimit(displayPixels)) {
        *error = path + ": it has too many chunks to read: " + std::to_string(part.Chunks()) + " " + what +
                 " (at most " + std::to_string(ExrChunkCountLimit(displayPixels)) + " for a " + display + ")";
        return false;
    }
    return true;
}

}  // namespace ofxrender
