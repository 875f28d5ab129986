#include "testhost/ofxrender/exrread.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/exrheader.h"
#include "testhost/ofxrender/exrlayout.h"
#include "testhost/ofxrender/exrthreads.h"

#ifdef VORLANE_HAVE_EXR
#include <IlmThreadPool.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <openexr.h>
#endif

namespace ofxrender
{

#ifdef VORLANE_HAVE_EXR
namespace
{
std::string OutOfMemory(const std::string& path) { return path + ": too large to read (out of memory)"; }

// What OpenEXR's core library said of the last call that failed on this thread, and whether it
// ran out of memory then (which it reports as it reports some damage).
thread_local std::string tCoreMessage;
thread_local bool tCoreOutOfMemory = false;
void OnCoreError(exr_const_context_t, exr_result_t code, const char* message)
{
    if (tCoreMessage.empty()) tCoreMessage = message ? message : exr_get_default_error_message(code);
}
void* CoreAlloc(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (!p) tCoreOutOfMemory = true;
    return p;
}
void CoreFree(void* p) { std::free(p); }
void ClearCoreFailure()
{
    tCoreMessage.clear();
    tCoreOutOfMemory = false;
}

// The reason for a failure of the core library, or of our own check of what it read.
struct Failure {
    std::string why;
    bool outOfMemory = false;
};
Failure CoreFailure(exr_result_t rv)
{
    Failure f{tCoreMessage.empty() ? exr_get_default_error_message(rv) : tCoreMessage, tCoreOutOfMemory};
    ClearCoreFailure();
    return f;
}
std::string Refusal(const std::string& path, const Failure& f)
{
    return f.outOfMemory ? OutOfMemory(path) : path + ": damaged EXR file (" + ExrMessage(f.why, path) + ")";
}

struct CoreFile {
    exr_context_t ctx = nullptr;
    ~CoreFile()
    {
        if (ctx) exr_finish(&ctx);
    }
};

bool OpenCore(const std::string& path, CoreFile* file, Failure* failure)
{
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = OnCoreError;
    init.alloc_fn = CoreAlloc;
    init.free_fn = CoreFree;
    ClearCoreFailure();
    const exr_result_t rv = exr_start_read(&file->ctx, path.c_str(), &init);
    if (rv == EXR_ERR_SUCCESS) return true;
    *failure = CoreFailure(rv);
    return false;
}

// A chunk over the display window: a tile of the first level (tx, ty), or the block of rows from
// y0; its first pixel and size, in the file's coordinates.
struct Chunk {
    int tx = 0, ty = 0;
    long long x0 = 0, y0 = 0, width = 0, height = 0;
};

std::vector<Chunk> ChunksOver(const ExrPart& part, const ExrPlacement& at)
{
    std::vector<Chunk> chunks;
    const ExrBox& d = part.data;
    if (!part.tiled) {
        const long long lines = ExrLinesPerChunk(part.compression);
        for (long long y = d.minY + (at.y0 - d.minY) / lines * lines; y <= at.y1; y += lines)
            chunks.push_back({0, 0, d.minX, y, d.maxX - d.minX + 1, std::min(lines, d.maxY - y + 1)});
        return chunks;
    }
    const long long tw = part.tileWidth, th = part.tileHeight;
    for (long long j = (at.y0 - d.minY) / th; j <= (at.y1 - d.minY) / th; ++j)
        for (long long i = (at.x0 - d.minX) / tw; i <= (at.x1 - d.minX) / tw; ++i) {
            const long long x0 = d.minX + i * tw, y0 = d.minY + j * th;
            chunks.push_back({(int)i, (int)j, x0, y0, std::min(tw, d.maxX - x0 + 1), std::min(th, d.maxY - y0 + 1)});
        }
    return chunks;
}

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Samples of a channel sampled every `s` pixels in x0..x1 (or rows in y0..y1).
long long Samples(long long x0, long long x1, int s) { return FloorDiv(x1, s) - FloorDiv(x0 - 1, s); }
bool Sampled(long long y, int s) { return FloorDiv(y, s) * s == y; }

// The bytes a chunk's pixels take decompressed: for each of its rows, the samples of every
// channel sampled on that row, in the order of the channel list.
unsigned long long ChunkBytes(const ExrPart& part, const Chunk& c)
{
    unsigned long long bytes = 0;
    for (const ExrChannel& ch : part.channels)
        bytes += (unsigned long long)(Samples(c.y0, c.y0 + c.height - 1, ch.ySampling) *
                                      Samples(c.x0, c.x0 + c.width - 1, ch.xSampling) * ch.Bytes());
    return bytes;
}

std::string ChunkName(const ExrPart& part, const Chunk& c)
{
    return part.tiled ? "tile (" + std::to_string(c.tx) + ", " + std::to_string(c.ty) + ")"
                      : "the block of rows from " + std::to_string(c.y0);
}

// The chunk's place in the file, checked to be the chunk asked for and to hold all of its pixels:
// stored (no more bytes than they take), or compressed (fewer). OpenEXR's core library checks the
// rest: a chunk that runs past the file's end, or decompresses to fewer bytes, is refused there.
bool ChunkInfo(exr_const_context_t ctx, const ExrPart& part, const Chunk& c, exr_chunk_info_t* ci, Failure* failure)
{
    ClearCoreFailure();
    const exr_result_t rv = part.tiled ? exr_read_tile_chunk_info(ctx, 0, c.tx, c.ty, 0, 0, ci)
                                       : exr_read_scanline_chunk_info(ctx, 0, (int)c.y0, ci);
    if (rv != EXR_ERR_SUCCESS) {
        *failure = CoreFailure(rv);
        return false;
    }
    const unsigned long long needed = ChunkBytes(part, c);
    std::string wrong;
    if (ci->width != c.width || ci->height != c.height || ci->unpacked_size != needed)
        wrong = " is laid out as " + std::to_string(ci->width) + "x" + std::to_string(ci->height) + " pixels of " +
                std::to_string(ci->unpacked_size) + " bytes, not " + std::to_string(c.width) + "x" +
                std::to_string(c.height) + " of " + std::to_string(needed);
    else if (ci->packed_size > needed || (part.compression == ExrCompression::None && ci->packed_size != needed))
        wrong = " holds " + std::to_string(ci->packed_size) + " bytes where its pixels take " + std::to_string(needed);
    if (wrong.empty()) return true;
    failure->why = ChunkName(part, c) + wrong;
    failure->outOfMemory = false;
    return false;
}

// Where each channel of the file goes in an RGBA pixel: 0..3, or -1 for a channel not read.
std::vector<int> Destinations(const ExrPart& part, bool fromY)
{
    std::vector<int> to;
    for (const ExrChannel& ch : part.channels) {
        const std::string& n = ch.name;
        to.push_back(n == (fromY ? "Y" : "R") ? 0 : n == "A" ? 3 : fromY ? -1 : n == "G" ? 1 : n == "B" ? 2 : -1);
    }
    return to;
}

// Reads the chunks over the display window through the core library, on as many of OpenEXR's
// threads as the read may take memory for. Each chunk is read, decompressed and checked on one
// thread and its pixels written where no other chunk writes; the failure reported is that of the
// first chunk that fails, whichever thread meets it.
class CoreRead
{
public:
    CoreRead(exr_const_context_t ctx, const ExrPart& part, const ExrPlacement& at, bool fromY, Image* image)
        : ctx_(ctx), part_(part), at_(at), image_(image), chunks_(ChunksOver(part, at)), to_(Destinations(part, fromY))
    {
    }

    bool Run(Failure* failure)
    {
        const int threads = std::max(1, Imf::globalThreadCount());
        // each thread holds a chunk as stored, decompressed, and a scratch copy
        const long long perThread = 3 * std::max(1LL, LargestExrChunk(part_).bytes);
        const long long budget = std::max((long long)(image_->rgba.size() * sizeof(float)), 64LL << 20);
        const long long tasks = std::max(1LL, std::min({(long long)threads, (long long)chunks_.size(), budget / perThread}));
        // the offset table is read here, once, before any thread asks for a chunk
        exr_chunk_info_t first;
        if (!ChunkInfo(ctx_, part_, chunks_[0], &first, failure)) return false;
        if (tasks == 1) {
            Work();
        } else {
            IlmThread::TaskGroup group;  // waits for its tasks as it goes
            for (long long t = 0; t < tasks; ++t) IlmThread::ThreadPool::addGlobalTask(new Task(&group, this));
        }
        if (failedAt_.load() == kNone) return true;
        *failure = failure_;
        return false;
    }

private:
    static const size_t kNone = SIZE_MAX;

    class Task : public IlmThread::Task
    {
    public:
        Task(IlmThread::TaskGroup* group, CoreRead* read) : IlmThread::Task(group), read_(read) {}
        void execute() override { read_->Work(); }

    private:
        CoreRead* read_;
    };

    void Work()
    {
        exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
        bool started = false;
        for (;;) {
            const size_t i = next_.fetch_add(1);
            if (i >= chunks_.size() || i > failedAt_.load()) break;
            Failure failure;
            bool read = false;
            try {
                read = Decode(chunks_[i], &decoder, &started, &failure);
            } catch (const std::bad_alloc&) {
                failure.outOfMemory = true;
            }
            if (!read) {
                Fail(i, failure);
                break;
            }
        }
        if (started) exr_decoding_destroy(ctx_, &decoder);
    }

    void Fail(size_t i, const Failure& failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (i >= failedAt_.load()) return;
        failure_ = failure;
        failedAt_.store(i);
    }

    bool Decode(const Chunk& c, exr_decode_pipeline_t* decoder, bool* started, Failure* failure)
    {
        exr_chunk_info_t ci;
        if (!ChunkInfo(ctx_, part_, c, &ci, failure)) return false;
        ClearCoreFailure();
        exr_result_t rv = *started ? exr_decoding_update(ctx_, 0, &ci, decoder)
                                   : exr_decoding_initialize(ctx_, 0, &ci, decoder);
        *started = true;
        // decompressed only: the pixels are unpacked here, from the bytes as the file lays them out
        if (rv == EXR_ERR_SUCCESS) {
            for (int k = 0; k < decoder->channel_count; ++k) decoder->channels[k].decode_to_ptr = nullptr;
            rv = exr_decoding_choose_default_routines(ctx_, 0, decoder);
        }
        if (rv == EXR_ERR_SUCCESS) {
            decoder->unpack_and_convert_fn = nullptr;
            rv = exr_decoding_run(ctx_, 0, decoder);
        }
        if (rv != EXR_ERR_SUCCESS) {
            *failure = CoreFailure(rv);
            return false;
        }
        if (!decoder->unpacked_buffer) {
            failure->why = ChunkName(part_, c) + " decompressed to nothing";
            return false;
        }
        Unpack(c, static_cast<const unsigned char*>(decoder->unpacked_buffer));
        return true;
    }

    // Rows of the chunk, each its channels in turn, as many samples as each has on that row;
    // those read land in the frame where they lie in the display window.
    void Unpack(const Chunk& c, const unsigned char* bytes) const
    {
        const ExrBox& display = part_.display;
        const long long x0 = std::max(c.x0, at_.x0), x1 = std::min(c.x0 + c.width - 1, at_.x1);
        for (long long y = c.y0; y < c.y0 + c.height; ++y) {
            const bool inFrame = y >= at_.y0 && y <= at_.y1;
            for (size_t k = 0; k < part_.channels.size(); ++k) {
                const ExrChannel& ch = part_.channels[k];
                if (!Sampled(y, ch.ySampling)) continue;
                const long long n = Samples(c.x0, c.x0 + c.width - 1, ch.xSampling);
                if (inFrame && to_[k] >= 0 && x0 <= x1) {
                    // a channel read has a sample at every pixel
                    float* out = image_->Pixel((int)(x0 - display.minX), (int)(y - display.minY)) + to_[k];
                    const unsigned char* in = bytes + (x0 - c.x0) * ch.Bytes();
                    if (ch.type == ExrSampleType::Half) {
                        for (long long x = x0; x <= x1; ++x, in += 2, out += 4) {
                            half h;
                            h.setBits((unsigned short)(in[0] | in[1] << 8));
                            *out = (float)h;
                        }
                    } else {
                        for (long long x = x0; x <= x1; ++x, in += 4, out += 4) {
                            const uint32_t bits = (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 |
                                                  (uint32_t)in[3] << 24;
                            std::memcpy(out, &bits, 4);
                        }
                    }
                }
                bytes += n * ch.Bytes();
            }
        }
    }

    exr_const_context_t ctx_;
    const ExrPart& part_;
    const ExrPlacement& at_;
    Image* image_;
    const std::vector<Chunk> chunks_;
    const std::vector<int> to_;
    std::atomic<size_t> next_{0}, failedAt_{kNone};
    std::mutex mutex_;
    Failure failure_;
};

// Slices of RGBA float pixels at `pixels`, the file's pixel `origin` first, in rows of `rowPixels`:
// the file's R, G, B and A, or its Y into R (copied to G and B once read) and A. A channel the file
// lacks is filled: colour 0, A 1.
Imf::FrameBuffer RgbaSlices(float* pixels, const Imath::V2i& origin, long long rowPixels, bool fromY)
{
    const size_t xStride = 4 * sizeof(float), yStride = (size_t)rowPixels * xStride;
    const char* names[4] = {fromY ? "Y" : "R", "G", "B", "A"};
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c)
        if (!fromY || c == 0 || c == 3)
            fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels + c, origin, rowPixels, 1, xStride, yStride, 1, 1,
                                                 c == 3 ? 1.0 : 0.0));
    return fb;
}

// Through the library's own decoders, which check what they decompress (the compressions that
// the core library does not decode, or not as the library does), once the core library has found
// every chunk read whole in the file.
bool ReadThroughLibrary(const std::string& path, const ExrPart& part, const ExrPlacement& at, bool fromY, Image* image,
                        std::string* error)
{
    {
        CoreFile core;
        Failure failure;
        if (!OpenCore(path, &core, &failure)) {
            *error = Refusal(path, failure);
            return false;
        }
        for (const Chunk& c : ChunksOver(part, at)) {
            exr_chunk_info_t ci;
            if (!ChunkInfo(core.ctx, part, c, &ci, &failure)) {
                *error = Refusal(path, failure);
                return false;
            }
        }
    }
    Imf::InputFile file(path.c_str());
    const ExrBox& display = part.display;
    const ExrBox& data = part.data;
    if (at.bandRows == 0) {
        // every column of the data window lies in the frame: its rows are read straight into it
        file.setFrameBuffer(RgbaSlices(image->rgba.data(), file.header().displayWindow().min, at.width, fromY));
        file.readPixels((int)at.y0, (int)at.y1);
        return true;
    }
    const long long rowPixels = data.maxX - data.minX + 1;
    std::vector<float> band((size_t)(rowPixels * at.bandRows * 4));
    const size_t rowBytes = (size_t)(at.x1 - at.x0 + 1) * 4 * sizeof(float);
    for (long long y0 = at.y0; y0 <= at.y1; y0 += at.bandRows) {
        const long long y1 = std::min(at.y1, y0 + at.bandRows - 1);
        file.setFrameBuffer(RgbaSlices(band.data(), Imath::V2i((int)data.minX, (int)y0), rowPixels, fromY));
        file.readPixels((int)y0, (int)y1);
        for (long long y = y0; y <= y1; ++y)
            std::memcpy(image->Pixel((int)(at.x0 - display.minX), (int)(y - display.minY)),
                        &band[(size_t)(((y - y0) * rowPixels + (at.x0 - data.minX)) * 4)], rowBytes);
    }
    return true;
}

// The core library of OpenEXR 3.1 does not decode DWAA and DWAB, and decodes B44 and B44A
// wrongly in places (FLOAT channels, tiles, chunks stored as they are).
bool CoreDecodes(const ExrPart& part)
{
    switch (part.compression) {
    case ExrCompression::B44:
    case ExrCompression::B44a:
    case ExrCompression::Dwaa:
    case ExrCompression::Dwab: return false;
    default: return true;
    }
}
}  // namespace

bool ReadExr(const std::string& path, Image* image, std::string* error)
{
    SetExrThreadsOnce();
    ExrHeader header;
    if (!ReadExrHeader(path, &header, error)) return false;
    const ExrPart& part = header.parts[0];
    bool fromY = false;
    ExrPlacement at;
    if (!ChooseExrColour(part.channels, path, &fromY, error) || !PlaceExrWindows(part.display, part.data, path, &at, error) ||
        !CheckExrLimits(part, path, error) || !CheckExrTables(header, path, error))
        return false;
    try {
        image->width = at.width;
        image->height = at.height;
        image->depth = testhost::Depth::Float;
        image->rgba.assign((size_t)at.width * at.height * 4, 0.0f);
        if (at.empty) return true;
        if (CoreDecodes(part)) {
            CoreFile core;
            Failure failure;
            if (!OpenCore(path, &core, &failure) || !CoreRead(core.ctx, part, at, fromY, image).Run(&failure)) {
                *error = Refusal(path, failure);
                return false;
            }
            bool hasA = false;
            for (const ExrChannel& c : part.channels) hasA = hasA || c.name == "A";
            if (!hasA)
                for (long long y = at.y0; y <= at.y1; ++y)
                    for (long long x = at.x0; x <= at.x1; ++x)
                        image->Pixel((int)(x - part.display.minX), (int)(y - part.display.minY))[3] = 1.0f;
        } else if (!ReadThroughLibrary(path, part, at, fromY, image, error)) {
            return false;
        }
        if (fromY)
            for (size_t i = 0; i < image->rgba.size(); i += 4) image->rgba[i + 1] = image->rgba[i + 2] = image->rgba[i];
        return true;
    } catch (const std::bad_alloc&) {
        *error = OutOfMemory(path);
        return false;
    } catch (const std::exception& e) {
        *error = path + ": " + ExrMessage(e.what(), path);
        return false;
    }
}
#endif

}  // namespace ofxrender
