#pragma once
// Variable blur through a mip-map: every output pixel is read from a blurred mip-map of the
// source at a fractional level derived from that pixel's radius, at a fixed cost per pixel.
#include <atomic>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

class KXMipMap;

// The mip-map level of a blur radius r: 0 up to r = 0.00004 (and for NaN), r / 8 up to r = 8,
// log2(r / 4) above.
float KXMipBlurLevel(float radius);

// Row-band argument record of MipVariableBlur, shared read-only by the bands (the error cell
// takes a KXErr a band raised).
struct MipVariableBlurArgs {
    KXImage* dst;
    const KXImage* src;
    const KXImage* radius;
    const KXMipMap* mipMap;
    std::atomic<int> error{0};
};

// dst := src blurred by the 1-channel float radius image (pixels, per destination pixel). dst
// and src share size, channel count and bytes per component; src is at least 3 x 3. Throws
// KXErr 5 for other images (before allocating anything), 1 when memory fails.
void MipVariableBlur(KXImage* dst, KXImage* src, const KXImage* radius);
// The band worker: one body per destination pixel type and channel count.
void MipVariableBlurRows(int chunk, bool mainBand, int first, int last, void* args);
// Channel by channel through 1-channel float images, after scaling the radius image in place by
// the amount (it stays scaled). An amount below 0 or NaN changes nothing. dst and src are
// 4-channel images of the radius image's size, else KXErr 5 with nothing changed. Returns 0.
int MipVariableBlurRGBA(KXImage* dst, KXImage* src, KXImage* radius, float amount, QNIdleAndProgressClass* parent);

// Blurs src into dst by a radius map shaped from one channel of a control image (see the
// argument names), then mixes with the unblurred image. Returns 0 or the code of a caught KXErr;
// without a control image dst becomes opaque red.
int KXVariableBlurByControl(KXImage* dst, KXImage* src, KXImage* control, int blurMode, int controlChannel,
                            float amount, int levelMode, uint8_t invert, int filterMode, float gamma, float x, float y,
                            float level, float gainBelow, float gainAbove, float mix, int mixMode, int maskMode,
                            float preBlur, int choke, QNIdleAndProgressClass* progress);
