#pragma once
// The encoders behind EncodeImage and EncodeFrame (imageio.h), one file a format, and what the
// reading and writing of one format share.
#include <png.h>

#include <string>

#include "testhost/ofxrender/image.h"

namespace ofxrender {

// PNG of 16 bits where `sixteen`, else 8; false only when memory runs out.
bool EncodePngImage(const Image& image, bool sixteen, int level, EncodedFile* out);
bool EncodePngFrame(const testhost::Frame& frame, bool sixteen, int level, EncodedFile* out);

// EXR float, RGBA; false with OpenEXR's reason.
bool EncodeExrImage(const Image& image, EncodedFile* out, std::string* reason);

// What libpng says, kept for our own one line instead of its lines on standard error: the error
// that stops a read or write, and the first warning before it (a damaged header often warns
// first and fails after).
struct PngMessages {
    std::string error, warning;

    static void OnError(png_structp png, png_const_charp message)
    {
        if (auto* m = static_cast<PngMessages*>(png_get_error_ptr(png))) m->error = message ? message : "";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp png, png_const_charp message)
    {
        auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
        if (m && m->warning.empty()) m->warning = message ? message : "";
    }
    // "error (first warning)", or whichever of them there is.
    std::string Reason() const
    {
        if (error.empty()) return warning;
        if (warning.empty() || warning == error) return error;
        return error + " (" + warning + ")";
    }
};

}  // namespace ofxrender
