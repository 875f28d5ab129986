// KXZoom: contributor lists and the two separable passes.
#include <cmath>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/warp/kxzoom.h"

void KXZoomBuildContributors(KXZoomTempStorage& storage, ZoomContributorList* heads, int n, int m, float scale,
                             KXZoomFilter filter, float support)
{
    const bool shrink = scale < 1.0f;
    const float halfWidth = shrink ? support / scale : support;
    int32_t capacity = KXTruncInt32(2.0f * halfWidth + 2.0f);
    if (capacity < 0) capacity = 0;
    const uint64_t entries = (uint64_t)capacity * (uint64_t)(m > 0 ? m : 0);
    if (entries > 0xFFFFFFFFull) throw kKXErrMemory;
    storage.ReservePool((uint32_t)entries);
    const float inverse = 1.0f / scale;
    for (int i = 0; i < m; ++i) {
        ZoomContributorList& list = heads[i];
        list.count = 0;
        list.entries = storage.TakeFromPool((uint32_t)capacity);
        if (!list.entries) throw kKXErrMemory;
        const float center = (float)i * inverse;
        const int64_t left = KXTruncInt64(std::ceil(center - halfWidth));
        const int64_t right = KXTruncInt64(std::floor(center + halfWidth));
        for (int64_t j = left; j <= right && list.count < capacity; ++j) {
            const float d = center - (float)j;
            const float weight = shrink ? filter(d * scale) * scale : filter(d);
            // reflect: -j on the left, 2n - 1 - j on the right; what is still outside is skipped
            int64_t r = j < 0 ? -j : (j >= n ? 2 * (int64_t)n - 1 - j : j);
            if (r < INT32_MIN || r > INT32_MAX) r = -1;
            list.entries[list.count++] = {(int32_t)r, weight};
        }
    }
}

namespace {

// Where a pass's sums land: clamped to [0, 255], or to the 16-bit range for 16-bit pixels, then
// stored with the pixel type's truncation. Float pixels clamp to [0, floatTop]: 255 for the 8-bit
// range float images carry, 65535 for float pixels that carry 16-bit values.
template <class T>
struct ZoomStore;
template <>
struct ZoomStore<uint8_t> {
    static uint8_t Store(float s, float) { return KXTruncClampU8(s); }
};
template <>
struct ZoomStore<uint16_t> {
    static uint16_t Store(float s, float) { return KXTruncClampU16(s); }
};
template <>
struct ZoomStore<float> {
    static float Store(float s, float floatTop)
    {
        if (!(s > 0.0f)) return 0.0f;
        return s > floatTop ? floatTop : s;
    }
};

inline float Apply(const ZoomContributorList& list, const float* line, int n, int channels, int c)
{
    float sum = 0.0f;
    for (int k = 0; k < list.count; ++k) {
        const ZoomContributor& e = list.entries[k];
        if (e.index < 0 || e.index >= n) continue;
        sum += e.weight * line[(ptrdiff_t)e.index * channels + c];
    }
    return sum;
}

// Holds the list heads for one pass and gives them back (with the pool) on every way out.
class PassLists {
public:
    PassLists(KXZoomTempStorage& s, int n, int m, float scale, KXZoomFilter f, float support) : storage(s)
    {
        heads = storage.AcquireListHeads((uint32_t)m);
        if (!heads) throw kKXErrMemory;
        KXZoomBuildContributors(storage, heads, n, m, scale, f, support);
    }
    ~PassLists()
    {
        storage.ReleaseListHeads();
        storage.ResetPool();
    }
    const ZoomContributorList& operator[](int i) const { return heads[i]; }

private:
    KXZoomTempStorage& storage;
    ZoomContributorList* heads = nullptr;
};

// Rows of src into the intermediate image (dst width by src height, src's type, top-down).
template <class TS>
void HorizontalPass(const KXImage& src, KXImage& mid, KXZoomTempStorage& storage, KXZoomFilter f, float support,
                    float floatTop)
{
    const int ch = src.channels, n = src.width, m = mid.width;
    PassLists lists(storage, n, m, (float)m / (float)n, f, support);
    KXScratch<float> line((std::size_t)n * ch);
    std::memset(line.get(), 0, (std::size_t)n * ch * sizeof(float));
    for (int y = 0; y < src.height; ++y) {
        const TS* in = src.RowAs<TS>(y);
        for (int i = 0; i < n * ch; ++i) line[i] = (float)in[i];
        TS* out = mid.RowAs<TS>(y);
        for (int x = 0; x < m; ++x)
            for (int c = 0; c < ch; ++c)
                out[x * ch + c] = ZoomStore<TS>::Store(Apply(lists[x], line.get(), n, ch, c), floatTop);
    }
}

// Columns of the intermediate image into dst.
template <class TS, class TD>
void VerticalPass(const KXImage& mid, KXImage& dst, KXZoomTempStorage& storage, KXZoomFilter f, float support,
                  float floatTop)
{
    const int ch = mid.channels, n = mid.height, m = dst.height;
    PassLists lists(storage, n, m, (float)m / (float)n, f, support);
    KXScratch<float> line((std::size_t)n * ch);
    std::memset(line.get(), 0, (std::size_t)n * ch * sizeof(float));
    for (int x = 0; x < mid.width; ++x) {
        for (int y = 0; y < n; ++y) {
            const TS* in = mid.RowAs<TS>(y) + (ptrdiff_t)x * ch;
            for (int c = 0; c < ch; ++c) line[(ptrdiff_t)y * ch + c] = (float)in[c];
        }
        for (int y = 0; y < m; ++y) {
            TD* out = dst.RowAs<TD>(y) + (ptrdiff_t)x * ch;
            for (int c = 0; c < ch; ++c)
                out[c] = ZoomStore<TD>::Store(Apply(lists[y], line.get(), n, ch, c), floatTop);
        }
    }
}

bool Zoomable(const KXImage* img)
{
    return img && img->data && img->width > 0 && img->height > 0 && img->channels > 0 &&
           img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat;
}

// Deletes the storage the zoom made for itself, on every way out.
struct OwnStorage {
    KXZoomTempStorage* made = nullptr;
    ~OwnStorage() { delete made; }
};

}  // namespace

void KXZoom(KXImage* dst, const KXImage* src, KXZoomFilter filter, float support, KXZoomTempStorage* storage,
            float floatTop)
{
    if (!Zoomable(dst) || !Zoomable(src) || dst->channels != src->channels || !filter) return;
    OwnStorage own;
    if (!storage) storage = own.made = QN_NEW KXZoomTempStorage();
    storage->Prepare(src, dst, support);
    KXImage mid(storage->tempBuffer, dst->width, src->height, src->channels, src->pixelType, 0);
    KXWithPixelType(src->pixelType, [&](auto ts) {
        using TS = typename decltype(ts)::type;
        HorizontalPass<TS>(*src, mid, *storage, filter, support, floatTop);
        KXWithPixelType(dst->pixelType, [&](auto td) {
            VerticalPass<TS, typename decltype(td)::type>(mid, *dst, *storage, filter, support, floatTop);
        });
    });
}
