#pragma once
// An EXR file's header as ofxrender reads it before OpenEXR sees the file: every part's
// attributes that decide what is decoded and how much memory that takes, read in a bounded
// number of bytes, and the checks that refuse a damaged, deep or oversized file in one line.
// Plain C++ and stdio: it builds and is tested with or without OpenEXR.
#include <cstdint>
#include <string>
#include <vector>

#include "testhost/ofxrender/exrlayout.h"

namespace ofxrender
{

// How a file's chunks are compressed, as its header numbers them.
enum class ExrCompression { None, Rle, Zips, Zip, Piz, Pxr24, B44, B44a, Dwaa, Dwab };
// Rows of a chunk of scanlines for each compression.
int ExrLinesPerChunk(ExrCompression c);

// One part: its kind, and the attributes that lay out its chunks.
struct ExrPart {
    bool tiled = false, deep = false;
    std::vector<ExrChannel> channels;  // in the file's order (sorted by name)
    ExrCompression compression = ExrCompression::None;
    ExrBox display, data;
    int lineOrder = 0;  // 0 increasing y, 1 decreasing, 2 random (tiles)
    // tiles: their size, levels (0 one, 1 mipmap, 2 ripmap) and rounding (0 down, 1 up)
    long long tileWidth = 0, tileHeight = 0;
    int levelMode = 0, roundingMode = 0;
    long long chunkCount = -1;  // the chunkCount attribute, -1 where the header has none
    long long Chunks() const;   // the chunks its layout has: every tile of every level, or blocks of rows
};

struct ExrHeader {
    int version = 0;  // the version field, flags included
    bool multipart = false;
    std::vector<ExrPart> parts;
    long long headerBytes = 0;  // where the first chunk offset table starts
    long long fileBytes = 0;
};

// Bytes of headers read at most: far more than real files hold (a preview image, a long
// history), and small beside any image ofxrender reads.
const long long kMaxExrHeaderBytes = 16LL << 20;

// Reads and checks the header of the file at `path`: the magic number and version, then every
// part's attributes, until the empty header that ends them, in at most kMaxExrHeaderBytes. False
// with a one-line reason naming `path` for a file that is not EXR, a damaged or cut-off header,
// attributes that OpenEXR could not lay out, and deep data in any part.
bool ReadExrHeader(const std::string& path, ExrHeader* header, std::string* error);
// False, with a reason as above, where the parts' chunk offset tables would not fit in the file.
bool CheckExrTables(const ExrHeader& header, const std::string& path, std::string* error);

// The limits that keep the memory of a read in proportion to the display window of the part it
// reads (`part`, placed as `at`): a data window at most kMaxExrRowPixels a side, chunks (a tile,
// or a block of rows) of at most ExrChunkPixelLimit pixels and ExrChunkByteLimit bytes as stored,
// and at most ExrChunkCountLimit of them in the part. False with a one-line reason naming `path`.
bool CheckExrLimits(const ExrPart& part, const std::string& path, std::string* error);

// The floor below which the limits never go: a 512x512 tile fits it whatever the display window.
const long long kExrChunkFloorPixels = 512 * 512;
long long ExrChunkPixelLimit(long long displayPixels);  // max(4 x display pixels, the floor)
long long ExrChunkByteLimit(long long displayPixels);   // 32 bytes for each of those pixels
long long ExrChunkCountLimit(long long displayPixels);  // max(display pixels / 4, the floor)

// The largest chunk of a part: its pixels (a tile, or a block of rows, clipped to the data window)
// and the bytes those take as stored, all channels.
struct ExrChunkSize {
    long long width = 0, height = 0, bytes = 0;
};
ExrChunkSize LargestExrChunk(const ExrPart& part);

}  // namespace ofxrender
