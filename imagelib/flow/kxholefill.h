#pragma once
// The push-pull hole fill of KXImage::FillHoles, every channel at once. Per channel it is the
// pull mode of KXSingleChannelFill: the known pixels (weight 1) and the missing ones (value and
// weight 0) are reduced down a pyramid (binomial blur, then a half-size resize) to a 2 x 2 top;
// from the top down each level takes value / weight where its weight is not 0 and the level
// above elsewhere, is blurred (Gaussian, radius 5) and upsampled into the next; level 0 keeps
// its known pixels and takes the blurred fill in the holes.
//
// The channels share one weight pyramid (the mask is the same for all of them), each level's
// value is normalised and blurred in place, the reduction streams the level below through a
// ring of rows per band, level 1 is blurred only where level 0 reads it, and level 0 only
// around the holes: only the holes use its blur.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnprogress.h"

class KXHoleFill : public QNMem {
public:
    KXHoleFill() {}
    virtual ~KXHoleFill();
    KXHoleFill(const KXHoleFill&) = delete;
    KXHoleFill& operator=(const KXHoleFill&) = delete;

    // Fills `image` where `mask` is not 0 (see KXImage::FillHoles). The pyramid and buffers stay
    // for the next fill of the same size and channel count; a failed allocation throws KXErr 1.
    void Fill(KXImage* image, const KXImage* mask, QNIdleAndProgressClass* progress);
    // Gives every kept buffer back.
    void Free();

    static const int kMaxLevels = 40;

private:
    void Prepare(int width, int height, int channels);

    int width = 0, height = 0, channels = 0;
    int topLevel = 0;
    // Every level and the bands' scratch lie in one block: one allocation, whose pages a kept
    // workspace (or an allocator that keeps a freed block of this size) never faults in again.
    KXImage* value[kMaxLevels] = {};   // levels 1..topLevel: `channels` float channels
    KXImage* weight[kMaxLevels] = {};  // levels 1..topLevel: 1 float channel
    KXScratch<float> block;
    float* scratch = nullptr;          // the bands' slots of the reductions, then of level 0
    std::size_t scratchFloats = 0;
    KXScratch<uint8_t> missing;        // level 0: 1 where a mask of 16-bit or float pixels marks a hole
};
