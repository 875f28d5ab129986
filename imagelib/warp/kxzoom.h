#pragma once
// Filtered zoom: a source image resampled to the destination's size by two separable passes
// (rows into an intermediate image as wide as the destination, then columns), each output sample
// a weighted sum over a precomputed contributor list. Shrinking widens the kernel by the inverse
// scale so that it averages over every input sample it covers.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/warp/lirpedtable.h"

// A kernel of one float distance; 0 outside its support.
typedef float (*KXZoomFilter)(float x);

float KXZoomFilterHermite(float x);       // support 1
float KXZoomFilterBox(float x);           // support 0.5
float KXZoomFilterTriangle(float x);      // support 1
float KXZoomFilterBell(float x);          // support 1.5
float KXZoomFilterBSpline(float x);       // support 2
float KXZoomFilterBSplineTable(float x);  // support 2, read from gZoomBSplineTable
float KXZoomFilterSinc(float x);          // unbounded; used inside the Lanczos filter
float KXZoomFilterLanczos3(float x);      // support 3
float KXZoomFilterMitchell(float x);      // support 2

// The B-spline kernel the image zoom entry points use.
inline float BSplineTableFilter(float x) { return KXZoomFilterBSplineTable(x); }

// 300 samples of the cubic B-spline over [0, 2]; built at load time, destroyed at exit.
extern LirpedTable& gZoomBSplineTable;
void InitZoomBSplineTable();

struct ZoomContributor {
    int32_t index;  // input sample along the pass's axis (reflected at the edges)
    float weight;
};

struct ZoomContributorList {
    int32_t count;
    ZoomContributor* entries;
};

// Scratch of the zoom: the contributor pool, the list heads of the current pass and the pixels
// of the intermediate image. A caller that zooms repeatedly keeps one and allocates nothing
// after the first zoom of the largest size.
class KXZoomTempStorage : public QNMem {
public:
    KXZoomTempStorage() = default;
    virtual ~KXZoomTempStorage();
    KXZoomTempStorage(const KXZoomTempStorage&) = delete;
    KXZoomTempStorage& operator=(const KXZoomTempStorage&) = delete;

    // Sizes every buffer for one zoom of src into dst, so that a shortage of memory stops the
    // zoom before a pixel is written; leaves the list heads released and the pool reset.
    void Prepare(const KXImage* src, const KXImage* dst, float support);
    void ReservePool(uint32_t entries);
    ZoomContributor* TakeFromPool(uint32_t entries);
    ZoomContributorList* AcquireListHeads(uint32_t lists);
    void ReleaseListHeads() { listHeadsInUse = 0; }
    void ResetPool()
    {
        poolUsed = 0;
        poolReserved = 0;
    }

    ZoomContributor* pool = nullptr;
    uint32_t poolCapacity = 0;
    int32_t poolUsed = 0;
    int32_t poolReserved = 0;
    ZoomContributorList* listHeads = nullptr;
    uint32_t listHeadsCapacity = 0;
    int32_t listHeadsInUse = 0;
    uint8_t* tempBuffer = nullptr;
    uint32_t tempBufferCapacity = 0;
};

// Builds the contributor list of every output sample of one axis (n input samples, m output
// samples, scale m / n) into the storage's list heads, which the caller holds.
void KXZoomBuildContributors(KXZoomTempStorage& storage, ZoomContributorList* heads, int n, int m, float scale,
                             KXZoomFilter filter, float support);

// Resamples src into dst's size. Values keep their units; sums are clamped to [0, 255] for 8-bit
// pixels, to [0, 65535] for 16-bit pixels and to [0, floatTop] for float pixels (the intermediate
// image's included), and integer pixels are truncated. Float images carry the 8-bit range (top
// 255); a float image that carries 16-bit values is zoomed with a top of 65535. With no storage
// the zoom uses one of its own for this call. Images with different channel counts, empty images
// and pixel types other than 8-bit, 16-bit and float are left alone.
void KXZoom(KXImage* dst, const KXImage* src, KXZoomFilter filter, float support, KXZoomTempStorage* storage,
            float floatTop = 255.0f);
