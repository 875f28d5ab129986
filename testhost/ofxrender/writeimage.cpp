/*
 * Turns an image or a host frame into the bytes of a file and hands them on to be written. The
 * four public functions meet in EncodeAndWrite, which picks the format from the plan's path and
 * differs only in the encoder it is given. The overloads that take a path first make a plan for
 * that one file.
 */
#include "testhost/ofxrender/writeimage.h"

#include <new>

#include "testhost/ofxrender/outputfile.h"
#include "testhost/ofxrender/text.h"

namespace ofxrender {

namespace {

// Encodes with `encode` what goes into the plan's file, then writes it.
template <class Encode>
bool EncodeAndWrite(const OutputPlan& plan, std::string* error, Encode encode)
{
    // An unsupported format is turned away before any encoding is done.
    const FileFormat format = FormatOf(plan.path);
    if (format == FileFormat::Other || (format == FileFormat::Exr && !HaveExr())) {
        *error = plan.path + ": " + UnsupportedFileReason(plan.path, "output", HaveExr());
        return false;
    }
    EncodedFile bytes;
    std::string reason;
    bool encoded = false;
    // Running out of memory while encoding becomes an ordinary failure of this one file: `encoded`
    // stays false and the reason goes into the message.
    try {
        encoded = encode(format, &bytes, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    if (!encoded) {
        *error = CannotWrite(plan.path, reason);
        return false;
    }
    // Reached only with the whole file encoded in memory, so a failed encoding never gets as far
    // as the output file.
    return WriteWholeFile(plan, bytes.data(), bytes.size(), error);
}

}  // namespace

bool WriteImage(const OutputPlan& plan, const Image& image, testhost::Depth depth, std::string* error, int pngLevel)
{
    return EncodeAndWrite(plan, error, [&](FileFormat format, EncodedFile* bytes, std::string* reason) {
        return EncodeImage(format, image, depth, pngLevel, bytes, reason);
    });
}

bool WriteFrame(const OutputPlan& plan, const testhost::Frame& frame, testhost::Depth depth, std::string* error, int pngLevel)
{
    return EncodeAndWrite(plan, error, [&](FileFormat format, EncodedFile* bytes, std::string* reason) {
        return EncodeFrame(format, frame, depth, pngLevel, bytes, reason);
    });
}

bool WriteImage(const std::string& path, const Image& image, testhost::Depth depth, std::string* error, int pngLevel)
{
    OutputPlan plan;
    // A plan that fails ends it here, and the image is not encoded.
    return PlanAlone(path, &plan, error) && WriteImage(plan, image, depth, error, pngLevel);
}

bool WriteFrame(const std::string& path, const testhost::Frame& frame, testhost::Depth depth, std::string* error, int pngLevel)
{
    OutputPlan plan;
    return PlanAlone(path, &plan, error) && WriteFrame(plan, frame, depth, error, pngLevel);
}

}  // namespace ofxrender
