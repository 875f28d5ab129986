/*
 * Keeps a render's work images between passes, replacing one only when its size, channel count or
 * pixel type no longer fits; a kept image still holds its old pixels.
 */
#include "imagelib/retime/qntempiro4_pass.h"

namespace
{

void MakeOne(KXImagePtr& image, int width, int height, int channels, int pixelType)
{
    if (image && image->width == width && image->height == height && image->channels == channels &&
        image->pixelType == pixelType)
        return;
    // The old image goes before the new one is allocated; raw pointers taken from it earlier
    // become invalid.
    image.reset();
    image = KXNewWorkImage(width, height, channels, pixelType);
}

}  // namespace

void QNTempiroWork::Make(int width, int height, int pixelType)
{
    for (KXImagePtr& image : rgba) MakeOne(image, width, height, 4, pixelType);
    for (KXImagePtr& image : single) MakeOne(image, width, height, 1, pixelType);
    MakeOne(singleFloat, width, height, 1, kKXPixelFloat);
}

void QNTempiroWork::MakeCoverage(int width, int height)
{
    for (KXImagePtr& image : coverage) MakeOne(image, width, height, 1, kKXPixelU8);
}
