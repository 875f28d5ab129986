// KXMipMap: construction over arrays and as views, destruction by the ownership flags.
#include "imagelib/warp/kxmipmap.h"

#include <cstring>

void KXMipMap::SetSizeFromLevel0()
{
    const KXImage* l0 = (levels && levelCount > 0) ? levels[0] : nullptr;
    width = l0 ? l0->width : 0;
    height = l0 ? l0->height : 0;
    lastColumn = width - 1;
    lastRow = height - 1;
}

KXMipMap::KXMipMap(KXImage** levelArray, int count) : levelCount(count), levels(levelArray)
{
    error = 0;
    ownsLevels = 0;
    ownsLevel0 = true;
    SetSizeFromLevel0();
}

KXMipMap::KXMipMap(int count, KXImage** images)
{
    error = 0;
    levelCount = count;
    ownsLevels = 1;
    ownsLevel0 = true;
    const std::size_t n = count > 0 ? (std::size_t)count : 0;
    levels = static_cast<KXImage**>(AllocMemory((n ? n : 1) * sizeof(KXImage*)));
    std::memset(levels, 0, (n ? n : 1) * sizeof(KXImage*));
    try {
        for (std::size_t i = 0; i < n; ++i) {
            const KXImage* src = images ? images[i] : nullptr;
            if (!src) throw kKXErrInput;  // e.g. the levels of a pyramid whose construction failed
            // A view keeps the row order of what it views, so that it shows the same picture.
            levels[i] = QN_NEW KXImage(0, src->data, src->width, src->height, src->rowBytes, src->channels,
                                       src->pixelType, src->bottomUp);
            KXThrowIfError(levels[i]->error);
        }
    } catch (KXErr) {
        // the destructor does not run for a constructor that throws
        FreeLevels();
        throw;
    }
    SetSizeFromLevel0();
}

KXMipMap::KXMipMap(const KXMipMap& other) : KXMipMap(other.levelCount, other.levels) {}

void KXMipMap::FreeLevels()
{
    if (ownsLevels != 1 || !levels) return;
    if (ownsLevel0) delete levels[0];
    for (int i = 1; i < levelCount; ++i) delete levels[i];
    FreeMemory(levels);
    levels = nullptr;
}

KXMipMap::~KXMipMap() { FreeLevels(); }
