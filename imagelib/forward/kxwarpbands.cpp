#include "imagelib/forward/kxwarpbands.h"

#include <algorithm>
#include <atomic>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnfpmode.h"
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

// What every band of a multi-band pass shares: the error cell (a later failure overwrites an
// earlier one), the pass's progress, the abort flag of the bands' progress objects, the record
// each band starts from (scan, row locks, marks) and each band's scratch, indexed by its chunk.
struct BandArgs {
    std::atomic<int>* errorCell;
    QNIdleAndProgressClass* progress;
    std::atomic<int>* abortFlag;
    const KXImage* dst;
    const WarpParams* params;
    const WarpBand* pass;
    const BandScratch* scratch;
};

// The band record of the scratch of band b.
WarpBand BandOf(const WarpBand& pass, const BandScratch& s, int b)
{
    WarpBand band = pass;
    band.positionsA = s.positionsA[b];
    band.positionsB = s.positionsB[b];
    band.coloursA = s.coloursA[b];
    band.coloursB = s.coloursB[b];
    band.lodsA = s.lodsA[b];
    band.lodsB = s.lodsB[b];
    return band;
}

// The band worker: grid lines firstLine..lastLine counted from the scan's yStart.
void DrawSlice(int chunkIndex, bool onCallingThread, int firstLine, int lastLine, void* args)
{
    const BandArgs* a = static_cast<const BandArgs*>(args);
    try {
        QNIldeAndProgressMPInterruptible progress(a->progress, onCallingThread, a->abortFlag);
        WarpBand band = BandOf(*a->pass, *a->scratch, chunkIndex);
        const WarpScan& s = band.scan;
        band.first = s.yStart + firstLine * s.yStep;
        band.end = s.yStart + (lastLine + 1) * s.yStep;
        band.progress = &progress;
        band.writes.band = (uint8_t)(chunkIndex + 1);  // chunks take the grid lines in order
        WarpDispatch(a->dst, a->params, &band);
    } catch (KXErr e) {
        a->errorCell->store(e);
    }
}

// A pass drawn as one band on the calling thread (the Last rule, a single band, the redraw of a
// crossed pass) runs under the default floating-point state, as every band of a multi-band pass
// does: whatever mode the caller's thread has, the CPU count and timing never change a pixel.
void DrawOneBand(const KXImage* dst, const WarpParams* params, const WarpBand* band)
{
    QNDefaultFPMode fpMode;
    WarpDispatch(dst, params, band);
}

}  // namespace

WarpScan WarpScanOf(const WarpParams* p, int* yEnd)
{
    WarpScan scan;
    const KXImage* s = p->source;
    const bool typed = s->pixelType == kKXPixelU8 || s->pixelType == kKXPixelU16 || s->pixelType == kKXPixelFloat;
    if (p->hasMatte || p->mipMap || !typed) {
        scan.boxLeft = 0;
        scan.boxRight = p->sourceWidth - 1;
        scan.boxTop = 0;
        scan.boxBottom = p->sourceHeight - 1;
    } else {
        AlphaBoundsImage(s, &scan.boxLeft, &scan.boxRight, &scan.boxTop, &scan.boxBottom);
    }
    // A step past the source's longer side leaves one grid line each way, whose next line is held
    // at the box's far edge whatever the step: held there, no line sum can overflow. (Never below 2,
    // so a coarse grid keeps its kernels on a one-pixel source.)
    const int step = std::min(p->gridStep, std::max({2, p->sourceWidth, p->sourceHeight}));
    const bool avg = p->writeRule == 1;
    const bool right = avg || p->xDirection == 1, down = avg || p->yDirection == 1;
    scan.xStart = right ? scan.boxLeft : scan.boxRight;
    scan.xEnd = right ? scan.boxRight : scan.boxLeft;
    scan.xStep = right ? step : -step;
    scan.yStart = down ? scan.boxTop : scan.boxBottom;
    scan.yStep = down ? step : -step;
    *yEnd = down ? scan.boxBottom : scan.boxTop;
    return scan;
}

void WarpBands(const KXImage* dst, const WarpParams* params, QNIdleAndProgressClass* progress)
{
    WarpBand pass;
    int yEnd = 0;
    pass.scan = WarpScanOf(params, &yEnd);
    pass.first = pass.scan.yStart;
    pass.end = yEnd;
    pass.progress = progress;
    const size_t entries = (size_t)std::max(params->sourceWidth, params->sourceHeight);
    if (params->writeRule != 1) {
        BandScratch s(1, entries);
        const WarpBand band = BandOf(pass, s, 0);
        DrawOneBand(dst, params, &band);
        return;
    }
    // The grid lines that start a row of cells: yStart + k step before the end.
    const int step = pass.scan.yStep;
    const int lines = yEnd > pass.scan.yStart ? (yEnd - pass.scan.yStart + step - 1) / step : 0;
    // Band numbers are marked in a byte per target pixel.
    const int bands = std::min(QNMP_ThreadCount(lines), 255);
    if (bands < 1) return;
    std::atomic<int> errorCell{0};
    {
        BandScratch s(bands, entries);
        const WarpBand one = BandOf(pass, s, 0);
        if (bands == 1) {
            DrawOneBand(dst, params, &one);
            return;
        }
        KXImage2* target = params->target;
        const size_t pixels = (size_t)target->width * (size_t)target->height;
        KXScratch<uint8_t> marks(pixels);
        std::fill_n(marks.get(), pixels, (uint8_t)0);
        RowMutexes mutexes(target->height);
        std::atomic<int> crossed{0};
        pass.writes = WarpBandWrites{mutexes.table, marks.get(), (ptrdiff_t)target->width, 0, params->traversal == 1,
                                     &crossed};
        std::atomic<int> abortFlag{0};
        BandArgs args{&errorCell, progress, &abortFlag, dst, params, &pass, &s};
        try {
            QNMP_Dispatch(bands, lines, DrawSlice, &args);
        } catch (KXErr e) {
            int none = 0;
            errorCell.compare_exchange_strong(none, e);
        }
        // A pixel reached out of the one-band order: the pass is drawn again as one band, from the
        // cleared target and counter it started with.
        if (errorCell.load() == 0 && crossed.load()) {
            ClearImage2(target);
            ClearImage2(params->counter);
            DrawOneBand(dst, params, &one);
        }
    }
    KXThrowIfError(errorCell.load());
}
