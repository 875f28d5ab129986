#pragma once
// What the selective filters share: the check of their images, the mask values of a 3x3 block
// with the gate that keeps a pixel whose mask is (almost) empty, and the pass driver.
#include <cstdint>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/smooth/kxframe3x3.h"
#include "imagelib/smooth/kxselective.h"

// The mask an operation uses: null for none or an empty one. `usable` is false when the images
// do not fit together (see kxselective.h); nothing is filtered then.
struct KXSelectiveInputs {
    bool usable;
    const KXImage* mask;
};

inline KXSelectiveInputs KXCheckSelectiveInputs(const KXImage* image, const KXImage* scratch, const KXImage* mask)
{
    if (mask && (mask->width == 0 || mask->height == 0)) mask = nullptr;
    const bool imageFits = image && image->data && image->pixelType == kKXPixelFloat && scratch != image &&
                           !KXIncompatibleSizeFormat(image, scratch);
    const bool maskFits =
        !mask || (mask->channels == 1 && mask->pixelType == kKXPixelU8 && !KXIncompatibleSize(mask, image));
    return KXSelectiveInputs{imageFits && maskFits, mask};
}

// Mask bytes as fractions, b / 255.
struct KXMaskFractions {
    float m[256];
    KXMaskFractions()
    {
        for (int i = 0; i < 256; ++i) m[i] = (float)i / 255.0f;
    }
};
inline const KXMaskFractions& KXMaskFractionTable()
{
    static const KXMaskFractions table;
    return table;
}

// The per-row hook of a rule over the 3x3 frame: the mask rows at the rows being filtered.
struct KXSelectiveMaskRows {
    KXSelectiveMaskRows(const KXImage* mask) : mask(mask) {}

    const KXImage* mask;
    KX3x3Rows<uint8_t, 1> rows;
    const float* table = nullptr;

    void Row(int y)
    {
        if (!mask) return;
        rows = KX3x3Rows<uint8_t, 1>(mask, y);
        table = KXMaskFractionTable().m;
    }

    // The nine mask values m of the block around column x, in raster order (all 1 without a
    // mask). False when a mask is present and its values sum to less than the gate: the pixel
    // then keeps its value.
    bool Load(int x, float gate, float m[9]) const
    {
        if (!mask) {
            for (int i = 0; i < 9; ++i) m[i] = 1.0f;
            return true;
        }
        const KX3x3Block<uint8_t, 1> b = rows.At(x);
        float sum = 0.0f;
        for (int i = 0; i < 9; ++i) {
            m[i] = table[*b.Cell(i)];
            sum += m[i];
        }
        return !(sum < gate);
    }
};

// The mask gates: a colour pixel whose nine mask values sum to less than 0.01, or a 1-channel
// pixel whose values sum to less than 0.1, keeps its value.
const float kKXSelectiveColourGate = 0.01f;
const float kKXSelectiveMonoGate = 0.1f;

// One pass in progress: each step copies the image into the scratch, then runs a row-band
// worker over the image's rows in bands.
struct KXSelectivePass {
    KXImage* scratch;
    KXSelectiveRowArgs args;

    void Step(QNMP_Worker worker)
    {
        KXCopyImage(scratch, args.image);
        QNMP_ParallelRows(args.image->height, [&](int chunk, bool mainBand, int first, int last) {
            worker(chunk, mainBand, first, last, &args);
        });
    }
};

// The pass driver of every selective filter: checks the images, sets t = white x tolerance,
// and runs passes 0 .. passes - 1, reporting i / passes to a child of `progress` before each;
// `pass(KXSelectivePass&)` does the steps of one pass.
template <class Pass>
void KXSelectivePasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                       QNIdleAndProgressClass* progress, Pass pass)
{
    const KXSelectiveInputs in = KXCheckSelectiveInputs(image, scratch, mask);
    if (!in.usable) return;
    const float t = image->maxValue * tolerance;
    KXSelectivePass state{scratch, KXSelectiveRowArgs{image, scratch, &t, in.mask}};
    QNIdleAndProgressClass child(progress);
    for (int i = 0; i < passes; ++i) {
        child.ProgressIdle((float)i / (float)passes);
        pass(state);
    }
}
