// The mesh warp's entry: checks, work images, the level of detail, the dispatch, the mean's
// finish, the reduction to the destination and the merge.
#include "imagelib/mesh/kxmeshwarp.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxzoom.h"

MeshWarpContext::MeshWarpContext()
    : source(nullptr),
      target(nullptr),
      mipMap(nullptr),
      lodImage(nullptr),
      vectorField(nullptr),
      countImage(nullptr),
      fieldWidth(0),
      fieldHeight(0),
      targetHeight(0),
      targetWidth(0),
      sourceWidth(0),
      sourceHeight(0),
      accumulate(0),
      sampling(1),
      roundingBias(0.0f)
{
}

namespace {

const char kRefused[] = "can't warp image, input files not of correct types and sizes\n";

// An image with pixels of a type and channel count the kernels draw.
bool Drawable(const KXImage* image)
{
    return image && image->data &&
           (image->pixelType == kKXPixelU8 || image->pixelType == kKXPixelU16 ||
            image->pixelType == kKXPixelFloat) &&
           image->channels >= 1 && image->channels <= 4;
}

bool Acceptable(const KXImage* destination, const KXImage* source, const KXImage* field, const KXImage* other)
{
    if (!Drawable(destination) || !Drawable(source) || !field || !field->data) return false;
    if (source->width != destination->width || source->height != destination->height ||
        source->pixelType != destination->pixelType || source->channels != destination->channels)
        return false;
    if (source->width < 2 || source->height < 2) return false;
    if (field->pixelType != kKXPixelFloat || field->channels != 2 || field->width < 2 || field->height < 2)
        return false;
    if (other && (!Drawable(other) || other->width != destination->width || other->height != destination->height ||
                  other->channels != destination->channels))
        return false;
    return true;
}

// `factor` times a side: a size the image type cannot hold fails as an allocation would.
int ScaledSide(int side, int factor)
{
    const int64_t v = (int64_t)side * (int64_t)factor;
    if (v > (int64_t)INT32_MAX) throw kKXErrMemory;
    return (int)v;
}

// An image whose bytes the address space cannot span fails as an allocation would.
void CheckAddressable(int width, int height, int bytesPerPixel)
{
    const uint64_t row = (uint64_t)width * (uint64_t)bytesPerPixel;
    if (row > (uint64_t)PTRDIFF_MAX / (uint64_t)height) throw kKXErrMemory;
}

KXImagePtr ClearedWorkImage(int width, int height, int channels, int pixelType)
{
    KXImagePtr image = KXNewWorkImage(width, height, channels, pixelType);
    KXImage::Clear(image.get());
    return image;
}

// The kernels left the mean of the samples in every pixel they reached; a float target of an
// integer source gets the half that rounds it when it is truncated into the destination. (An
// integer target is left: a half added there would be truncated away.)
void FinishMean(KXImage* target, const KXImage* count, float bias)
{
    if (target->pixelType != kKXPixelFloat) return;
    const int n = target->channels;
    for (int y = 0; y < target->height; ++y) {
        uint8_t* row = target->Row(y);
        const uint8_t* counters = count->Row(y);
        for (int x = 0; x < target->width; ++x) {
            if (counters[(ptrdiff_t)x * count->bytesPerPixel] == 0) continue;
            uint8_t* pixel = row + (ptrdiff_t)x * target->bytesPerPixel;
            for (int k = 0; k < n; ++k) {
                float v;
                std::memcpy(&v, pixel + k * sizeof(float), sizeof v);
                v = v + bias;
                std::memcpy(pixel + k * sizeof(float), &v, sizeof v);
            }
        }
    }
}

// The merge modes: before the mix, each channel of the destination takes the larger of the two
// (lighter) or the smaller (darker); any other mode mixes the values as they are.
enum MergeMode : int {
    kMergeLighter = 1,
    kMergeDarker = 2,
};

void Merge(KXImage* destination, const KXImage* other, float mix, int mergeMode, float bias)
{
    const float keep = 1.0f - mix;
    const int n = destination->channels;
    float o[4], d[4];
    for (int y = 0; y < other->height; ++y)
        for (int x = 0; x < other->width; ++x) {
            other->GetPixel(x, y, o);
            destination->GetPixel(x, y, d);
            for (int k = 0; k < n; ++k) {
                if (mergeMode == kMergeLighter && o[k] > d[k]) d[k] = o[k];
                if (mergeMode == kMergeDarker && d[k] > o[k]) d[k] = o[k];
                d[k] = mix * o[k] + keep * d[k] + bias;
            }
            destination->SetPixel(x, y, d);
        }
}

}  // namespace

int KXMeshWarp(KXImage* destination, KXImage* source, KXImage* field, int sampling, int mip, int accumulate,
               KXImage* other, float mix, int supersampling, int mergeMode, int reserved, float amount)
{
    (void)reserved;
    if (!Acceptable(destination, source, field, other)) {
        std::fputs(kRefused, stderr);
        return 0;
    }
    const int factor = supersampling > 1 ? supersampling : 1;
    const int width = destination->width, height = destination->height;
    const int channels = source->channels, type = source->pixelType;
    const int targetWidth = ScaledSide(width, factor), targetHeight = ScaledSide(height, factor);
    CheckAddressable(targetWidth, targetHeight, channels * (int)sizeof(float));
    const float bias = type == kKXPixelFloat ? 0.0f : 0.5f;

    // Destroyed in the reverse order: the pyramid (which may share the copy) before the copy.
    KXImagePtr sourceCopy, ownTarget, countImage, lodImage;
    std::unique_ptr<KXMipMap> mipMap;

    // The float mean starts from zero everywhere; a supersampled target is cleared as well, so
    // that what no triangle reaches enters the reduction as 0.
    KXImage* target = destination;
    if (accumulate == kMeshWarpAccum)
        target = (ownTarget = ClearedWorkImage(targetWidth, targetHeight, channels, kKXPixelFloat)).get();
    else if (factor > 1)
        target = (ownTarget = ClearedWorkImage(targetWidth, targetHeight, channels, type)).get();
    if (accumulate != kMeshWarpNoAccum) countImage = ClearedWorkImage(targetWidth, targetHeight, 1, kKXPixelU8);

    // Triangles drawn into the source's own pixels would change what later ones sample.
    KXImage* from = source;
    if (target == destination && KXImagesSharePixels(destination, source))
        from = (sourceCopy = KXNewWorkCopy(source)).get();

    if (mip != 0) {
        mipMap.reset(QN_NEW KXMipMap(from, 0, true, false));
        if (mipMap->error != 0) throw static_cast<KXErr>(mipMap->error);
    }

    MeshWarpContext context;
    context.source = from;
    context.target = target;
    context.mipMap = mipMap.get();
    context.vectorField = field;
    context.countImage = countImage.get();
    context.fieldWidth = field->width;
    context.fieldHeight = field->height;
    context.targetHeight = targetHeight;
    context.targetWidth = targetWidth;
    context.sourceWidth = from->width;
    context.sourceHeight = from->height;
    context.accumulate = accumulate;
    context.sampling = sampling;
    context.roundingBias = bias;

    if (mip != 0) {
        context.lodImage = (lodImage = KXNewWorkImage(from->width, from->height, 1, kKXPixelFloat)).get();
        MeshWarpLevelOfDetail(&context, amount, (float)(mipMap->levelCount - 1));
        MeshWarpDispatchMip(&context, amount);
        context.lodImage = nullptr;
        lodImage.reset();
    } else {
        MeshWarpDispatchSourceSampled(&context, amount);
    }

    if (countImage) {
        FinishMean(target, countImage.get(), bias);
        context.countImage = nullptr;
        countImage.reset();
    }

    // A float target of a 16-bit source holds 16-bit values: its reduction keeps their range.
    if (factor > 1)
        KXZoom(destination, target, KXZoomFilterBSplineTable, 2.0f, nullptr, type == kKXPixelU16 ? 65535.0f : 255.0f);
    else if (target != destination)
        KXImage::CopyRegion(destination, 0, 0, target, 0, 0, width, height);

    if (other) Merge(destination, other, mix, mergeMode, bias);
    return 1;
}
