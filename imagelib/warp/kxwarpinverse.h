#pragma once
// Backward (gather) warp: every destination pixel takes the source colour found at its own
// position plus the amount times the vector stored for it in a 2-channel float field.
#include <atomic>
#include <cstdint>

#include "imagelib/core/kximage.h"

class KXMipMap;

// Pulls `source` through `field` into `destination` (same size, type and channel count as the
// source, 8-bit, 16-bit or float, 1 to 4 channels). edgeClamp set: targets outside the frame are
// pulled back along their vector to the border; clear: targets one pixel or more outside give
// transparent black, nearer ones are faded by their coverage. `matte` (1-channel 8-bit, or null)
// receives the validity of every pixel. filterMode 1 samples bilinearly; 2 through a mip-map
// with level-of-detail bias 0, any other value with bias 0.5.
// Returns 1 when the destination was written, 0 when the arguments fail the checks (a message on
// standard error, nothing written). The field is scaled in place during the call and scaled
// back before it returns or throws. With a progress object the bands poll it every few rows (an
// abort is thrown once every band has stopped).
int KXWarpInverse(KXImage* destination, const KXImage* source, KXImage* field, float amount, unsigned char edgeClamp,
                  KXImage* matte, int filterMode, class QNIdleAndProgressClass* progress = nullptr);

// The band argument record, in its documented order.
struct WarpInverseArgs {
    KXImage* destination;
    const KXImage* source;
    const KXMipMap* mipMap;         // null with filter mode 1
    const KXImage* levelOfDetail;   // null with filter mode 1
    const KXImage* field;           // already scaled to source pixels
    intptr_t edgeClamp;
    KXImage* matte;                 // or null
    std::atomic<int> error{0};
};

// The band worker: picks the row kernel for the destination type, channel count, border rule,
// matte and sampler, and runs it over rows firstRow..lastRow.
void WarpInverseSlice(int chunkIndex, bool onCallingThread, int firstRow, int lastRow, void* record);

// Fills the 1-channel float level-of-detail image (the source's size) with the fractional mip
// level of every pixel from the spread of its neighbours' displaced positions under the scaled
// field: log2 of the stretch plus the bias, below 0.01 as 0, at most maxLevel.
void WarpInverseLevelOfDetail(KXImage* levelOfDetail, const KXImage* field, float bias, int maxLevel);
