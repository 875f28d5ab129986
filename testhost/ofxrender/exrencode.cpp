// EXR files encoded in memory.
#include <algorithm>
#include <exception>
#include <new>

#include "testhost/ofxrender/encoders.h"
#include "testhost/ofxrender/exrthreads.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#endif

namespace ofxrender {

#ifdef VORLANE_HAVE_EXR
namespace {

// The file's bytes as OpenEXR writes them: in order, but for the table of chunk offsets, which it
// goes back to fill once the chunks are written.
class EncodedStream : public Imf::OStream
{
public:
    explicit EncodedStream(EncodedFile* out) : Imf::OStream("memory"), out(out) { out->clear(); }

    void write(const char c[], int n) override
    {
        const std::size_t end = at + (std::size_t)n;
        if (end > out->size()) out->resize(end);  // (std::bad_alloc when memory runs out)
        std::copy(c, c + n, out->begin() + (std::ptrdiff_t)at);
        at = end;
    }
    uint64_t tellp() override { return at; }
    void seekp(uint64_t pos) override { at = (std::size_t)pos; }

private:
    EncodedFile* out;
    std::size_t at = 0;
};

}  // namespace

bool EncodeExrImage(const Image& image, EncodedFile* out, std::string* reason)
{
    SetExrThreadsOnce();
    try {
        EncodedStream encoded(out);
        try {
            // the pixels and a little more: the bytes are written without the buffer growing
            out->reserve((std::size_t)image.width * (std::size_t)image.height * 16 + 65536);
        } catch (const std::bad_alloc&) {
            // the buffer grows as the bytes come, or says it cannot
        }
        Imf::Header header(image.width, image.height);
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(encoded, header);
        Imf::FrameBuffer fb;
        char* base = const_cast<char*>(reinterpret_cast<const char*>(image.rgba.data()));
        for (int c = 0; c < 4; ++c)
            fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 4 * sizeof(float),
                                           (size_t)image.width * 4 * sizeof(float)));
        file.setFrameBuffer(fb);
        file.writePixels(image.height);
        return true;
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
    } catch (const std::exception& e) {
        *reason = e.what();
    }
    return false;
}
#endif

}  // namespace ofxrender
