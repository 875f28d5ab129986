#include "imagelib/forward/kxwarpbands.h"

#include <algorithm>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpdispatch.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/forward/kxwarpsupersample.h"

namespace {

// The line scratch of every band: six arrays a band, each entry able to hold the longest grid
// line, all released through the memory layer when the pass ends (also on a failure).
class BandScratch {
public:
    BandScratch(int bands, size_t entries) : bands(bands)
    {
        try {
            AllocTable(positionsA);
            AllocTable(positionsB);
            AllocTable(coloursA);
            AllocTable(coloursB);
            AllocTable(lodsA);
            AllocTable(lodsB);
            for (int b = 0; b < bands; ++b) {
                positionsA[b] = static_cast<WarpPosition*>(AllocMemory(sizeof(WarpPosition) * entries));
                positionsB[b] = static_cast<WarpPosition*>(AllocMemory(sizeof(WarpPosition) * entries));
                coloursA[b] = static_cast<float(*)[4]>(AllocMemory(sizeof(float[4]) * entries));
                coloursB[b] = static_cast<float(*)[4]>(AllocMemory(sizeof(float[4]) * entries));
                lodsA[b] = static_cast<float*>(AllocMemory(sizeof(float) * entries));
                lodsB[b] = static_cast<float*>(AllocMemory(sizeof(float) * entries));
            }
        } catch (KXErr) {
            Release();
            throw;
        }
    }
    ~BandScratch() { Release(); }
    BandScratch(const BandScratch&) = delete;
    BandScratch& operator=(const BandScratch&) = delete;

    int bands;
    WarpPosition** positionsA = nullptr;
    WarpPosition** positionsB = nullptr;
    float (**coloursA)[4] = nullptr;
    float (**coloursB)[4] = nullptr;
    float** lodsA = nullptr;
    float** lodsB = nullptr;

private:
    template <class T>
    void AllocTable(T**& table)
    {
        table = static_cast<T**>(AllocMemory(sizeof(T*) * (size_t)bands));
        std::fill_n(table, bands, nullptr);
    }
    template <class T>
    void FreeTable(T**& table)
    {
        if (!table) return;
        for (int b = 0; b < bands; ++b) FreeMemory(table[b]);
        FreeMemory(table);
        table = nullptr;
    }
    void Release()
    {
        FreeTable(positionsA);
        FreeTable(positionsB);
        FreeTable(coloursA);
        FreeTable(coloursB);
        FreeTable(lodsA);
        FreeTable(lodsB);
    }
};

class RowMutexes {
public:
    explicit RowMutexes(int rows) : table(QNMP_CreateMutexArray(rows)) {}
    ~RowMutexes() { QNMP_DestroyMutexArray(table); }
    RowMutexes(const RowMutexes&) = delete;
    RowMutexes& operator=(const RowMutexes&) = delete;
    QNMP_Mutex** table;
};

// The source box and the scan fields; returns the y end of the scan.
int SetScan(WarpParams* p)
{
    const KXImage* s = p->source;
    const bool typed = s->pixelType == kKXPixelU8 || s->pixelType == kKXPixelU16 || s->pixelType == kKXPixelFloat;
    if (p->hasMatte || p->mipMap || !typed) {
        p->boxLeft = 0;
        p->boxRight = p->sourceWidth - 1;
        p->boxTop = 0;
        p->boxBottom = p->sourceHeight - 1;
    } else {
        AlphaBoundsImage(s, &p->boxLeft, &p->boxRight, &p->boxTop, &p->boxBottom);
    }
    // A step past the source's longer side leaves one grid line each way, whose next line is held
    // at the box's far edge whatever the step: held there, no line sum can overflow. (Never below 2,
    // so a coarse grid keeps its kernels on a one-pixel source.)
    const int step = std::min(p->gridStep, std::max({2, p->sourceWidth, p->sourceHeight}));
    const bool avg = p->writeRule == 1;
    const bool right = avg || p->xDirection == 1, down = avg || p->yDirection == 1;
    p->xStart = right ? p->boxLeft : p->boxRight;
    p->xEnd = right ? p->boxRight : p->boxLeft;
    p->xStep = right ? step : -step;
    p->yStart = down ? p->boxTop : p->boxBottom;
    p->yStep = down ? step : -step;
    return down ? p->boxBottom : p->boxTop;
}

}  // namespace

void WarpSlice(int chunkIndex, bool onCallingThread, int firstLine, int lastLine, void* args)
{
    const WarpBandArgs* a = static_cast<const WarpBandArgs*>(args);
    const WarpParams* p = a->params;
    try {
        QNIldeAndProgressMPInterruptible progress(a->progress, onCallingThread, a->abortFlag);
        const int yFirst = p->yStart + firstLine * p->yStep;
        const int yEnd = p->yStart + (lastLine + 1) * p->yStep;
        WarpDispatch(yFirst, yEnd, a->dst, p, *a->amount, &progress, a->positionsA[chunkIndex],
                     a->positionsB[chunkIndex], a->coloursA[chunkIndex], a->coloursB[chunkIndex], a->lodsA[chunkIndex],
                     a->lodsB[chunkIndex], p->rowMutexes);
    } catch (KXErr e) {
        a->errorCell->store(e);
    }
}

void WarpBands(const KXImage* dst, WarpParams* params, QNIdleAndProgressClass* progress, float amount)
{
    const int yEnd = SetScan(params);
    const size_t entries = (size_t)std::max(params->sourceWidth, params->sourceHeight);
    if (params->writeRule != 1) {
        BandScratch s(1, entries);
        WarpDispatch(params->yStart, yEnd, dst, params, amount, progress, s.positionsA[0], s.positionsB[0],
                     s.coloursA[0], s.coloursB[0], s.lodsA[0], s.lodsB[0], nullptr);
        return;
    }
    // The grid lines that start a row of cells: yStart + k step before the end.
    const int step = params->yStep;
    const int lines = yEnd > params->yStart ? (yEnd - params->yStart + step - 1) / step : 0;
    const int bands = QNMP_ThreadCount(lines);
    if (bands < 1) return;
    std::atomic<int> errorCell{0};
    {
        BandScratch s(bands, entries);
        if (bands == 1) {
            WarpDispatch(params->yStart, yEnd, dst, params, amount, progress, s.positionsA[0], s.positionsB[0],
                         s.coloursA[0], s.coloursB[0], s.lodsA[0], s.lodsB[0], nullptr);
            return;
        }
        RowMutexes mutexes(params->target->height);
        params->rowMutexes = mutexes.table;
        std::atomic<int> abortFlag{0};
        WarpBandArgs args{&errorCell,   progress,     &abortFlag, dst,        params,  &amount,
                          s.positionsA, s.positionsB, s.coloursA, s.coloursB, s.lodsA, s.lodsB};
        try {
            QNMP_Dispatch(bands, lines, WarpSlice, &args);
        } catch (KXErr e) {
            int none = 0;
            errorCell.compare_exchange_strong(none, e);
        }
        params->rowMutexes = nullptr;  // the table goes with this pass
    }
    KXThrowIfError(errorCell.load());
}
