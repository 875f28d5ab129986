// KXZoomTempStorage: the zoom's reusable scratch buffers.
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/warp/kxzoom.h"

KXZoomTempStorage::~KXZoomTempStorage()
{
    FreeMemory(pool);
    FreeMemory(listHeads);
    FreeMemory(tempBuffer);
    pool = nullptr;
    listHeads = nullptr;
    tempBuffer = nullptr;
    poolCapacity = listHeadsCapacity = tempBufferCapacity = 0;
    poolUsed = poolReserved = listHeadsInUse = 0;
}

namespace {

// Replaces a buffer by a bigger one. A failed allocation leaves no buffer (null, capacity 0),
// so that nothing is ever freed twice.
template <class T>
void Regrow(T*& buffer, uint32_t& capacity, uint32_t count, bool zero)
{
    FreeMemory(buffer);
    buffer = nullptr;
    capacity = 0;
    const std::size_t bytes = (std::size_t)count * sizeof(T);
    buffer = static_cast<T*>(AllocMemory(bytes ? bytes : 1));
    if (zero) std::memset(buffer, 0, bytes);
    capacity = count;
}

// A size computed in 64 bits that must fit the storage's 32-bit capacities.
uint32_t CheckedCount(uint64_t count)
{
    if (count > 0xFFFFFFFFull) throw kKXErrMemory;
    return (uint32_t)count;
}

// (2 support / scale + 2) truncated, times the output count: entries for one pass.
uint64_t PassEntries(float support, float scale, int outputs)
{
    const int32_t k = KXTruncInt32(2.0f * support / scale + 2.0f);
    return k > 0 && outputs > 0 ? (uint64_t)k * (uint64_t)outputs : 0;
}

}  // namespace

void KXZoomTempStorage::ReservePool(uint32_t entries)
{
    if (poolCapacity < entries) Regrow(pool, poolCapacity, entries, true);
    poolReserved = 1;
}

ZoomContributor* KXZoomTempStorage::TakeFromPool(uint32_t entries)
{
    if ((uint64_t)(uint32_t)poolUsed + entries > poolCapacity) return nullptr;
    ZoomContributor* p = pool + poolUsed;
    poolUsed += (int32_t)entries;
    return p;
}

ZoomContributorList* KXZoomTempStorage::AcquireListHeads(uint32_t lists)
{
    if (listHeadsInUse) return nullptr;
    if (listHeadsCapacity < lists) Regrow(listHeads, listHeadsCapacity, lists, true);
    listHeadsInUse = 1;
    return listHeads;
}

void KXZoomTempStorage::Prepare(const KXImage* src, const KXImage* dst, float support)
{
    const uint32_t temp =
        CheckedCount((uint64_t)dst->width * (uint64_t)src->height * (uint64_t)src->bytesPerPixel);
    if (tempBufferCapacity < temp) Regrow(tempBuffer, tempBufferCapacity, temp, false);

    // the pixel, row and column buffers of the passes, tried once before a pixel is written
    FreeMemory(AllocMemory((std::size_t)src->channels * sizeof(float)));
    FreeMemory(AllocMemory((std::size_t)src->channels * (std::size_t)src->width * sizeof(float)));
    FreeMemory(AllocMemory((std::size_t)src->channels * (std::size_t)src->height * sizeof(float)));

    ReleaseListHeads();
    if (!AcquireListHeads((uint32_t)dst->width)) throw kKXErrMemory;

    const float xscale = (float)dst->width / (float)src->width;
    const float yscale = (float)dst->height / (float)src->height;
    uint64_t most = PassEntries(support, xscale, dst->width);
    const uint64_t counts[3] = {PassEntries(support, 1.0f, dst->width), PassEntries(support, yscale, dst->height),
                                PassEntries(support, 1.0f, dst->height)};
    for (uint64_t c : counts)
        if (c > most) most = c;
    ReservePool(CheckedCount(most));

    ReleaseListHeads();
    ResetPool();
}
