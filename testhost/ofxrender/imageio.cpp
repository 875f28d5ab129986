#include "testhost/ofxrender/imageio.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "testhost/ofxrender/encoders.h"
#include "testhost/ofxrender/exrread.h"
#include "testhost/ofxrender/imagesize.h"

namespace ofxrender {

namespace {
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};

// libpng's steps of a read or a write, each under its own error jump: an error libpng reports
// comes back as false. Only plain values live in these frames, so that the jump back into them
// finds nothing it could have left stale (the callers keep the strings and buffers).
bool PngReadHeader(png_structp png, png_infop info, FILE* f, int* bitDepth)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    *bitDepth = png_get_bit_depth(png, info);
    int colour = png_get_color_type(png, info);
    png_set_expand(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, *bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    if (*bitDepth == 16) png_set_swap(png);
    // asked for, not left to png_read_image: it would warn of its own, and a damaged interlaced file
    // would be refused with that warning, which reads as the caller's fault
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool PngReadRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// PNG through the classic libpng interface, so that 16-bit codes arrive exactly as stored
// (no gamma conversion, no premultiplication).
bool ReadPng(const std::string& path, Image* image, std::string* error)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char sig[8] = {0};
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        *error = path + ": not a PNG file";
        return false;
    }
    PngMessages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, PngMessages::OnError,
                                             PngMessages::OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    auto damaged = [&] {
        png_destroy_read_struct(&png, &info, nullptr);
        const std::string reason = messages.Reason();
        *error = path + ": damaged PNG file" + (reason.empty() ? "" : " (libpng: " + reason + ")");
        return false;
    };
    int bitDepth = 0;
    if (!PngReadHeader(png, info, f.get(), &bitDepth)) return damaged();
    // the header's size is checked before anything of that size is allocated
    if (!CheckImageSize(png_get_image_width(png, info), png_get_image_height(png, info), path, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int w = (int)png_get_image_width(png, info), h = (int)png_get_image_height(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> buf(rowBytes * (size_t)h);
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; ++y) rows[(size_t)y] = buf.data() + rowBytes * (size_t)y;
    if (!PngReadRows(png, rows.data())) return damaged();
    png_destroy_read_struct(&png, &info, nullptr);

    bool sixteen = bitDepth == 16;
    image->width = w;
    image->height = h;
    image->depth = sixteen ? testhost::Depth::Short : testhost::Depth::Byte;
    image->rgba.resize((size_t)w * h * 4);
    for (size_t i = 0; i < image->rgba.size(); ++i) {
        if (sixteen) {
            uint16_t v;
            std::memcpy(&v, &buf[i * 2], 2);
            image->rgba[i] = v / 65535.0f;
        } else {
            image->rgba[i] = buf[i] / 255.0f;
        }
    }
    return true;
}

}  // namespace

bool ReadImage(const std::string& path, Image* image, std::string* error)
{
    if (FormatOf(path) == FileFormat::Png) return ReadPng(path, image, error);
#ifdef VORLANE_HAVE_EXR
    if (FormatOf(path) == FileFormat::Exr) return ReadExr(path, image, error);
#endif
    *error = path + ": " + UnsupportedFileReason(path, "image", HaveExr());
    return false;
}

bool EncodeImage(FileFormat format, const Image& image, testhost::Depth depth, int pngLevel, EncodedFile* out,
                 std::string* reason)
{
    if (format == FileFormat::Png) {
        if (EncodePngImage(image, depth != testhost::Depth::Byte, pngLevel, out)) return true;
        *reason = "out of memory";  // nothing else fails in memory
        return false;
    }
#ifdef VORLANE_HAVE_EXR
    if (format == FileFormat::Exr) return EncodeExrImage(image, out, reason);
#endif
    *reason = std::string("this build does not write ") + (format == FileFormat::Exr ? "EXR" : "this") + " file format";
    return false;
}

bool EncodeFrame(FileFormat format, const testhost::Frame& frame, testhost::Depth depth, int pngLevel, EncodedFile* out,
                 std::string* reason)
{
    if (format != FileFormat::Png) return EncodeImage(format, FromFrame(frame), depth, pngLevel, out, reason);
    if (EncodePngFrame(frame, depth != testhost::Depth::Byte, pngLevel, out)) return true;
    *reason = "out of memory";
    return false;
}

}  // namespace ofxrender
