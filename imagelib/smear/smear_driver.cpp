// The smear driver: checks, field preparation and rotation, the bands of the smear and the pass
// that limits the change against the source.
#include <cmath>
#include <cstdint>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/smear/kxsmear.h"
#include "imagelib/smear/kxvectorfield.h"

namespace
{

bool Has(const KXImage* img, int channels) { return img && img->data && img->channels == channels; }

bool AtLeast(const KXImage* img, const KXImage* dst) { return img->width >= dst->width && img->height >= dst->height; }

// The weight buffer: `perBand` floats for each band, from the memory layer, freed on every way
// out. Its size is formed in 64 bits; one the platform cannot address is refused like a failed
// allocation.
struct WeightBuffer {
    WeightBuffer(float maxLength, int bands)
    {
        const int64_t whole = KXTruncInt64(maxLength);  // maxLength is finite and 0 or more here
        const uint64_t limit = (uint64_t)PTRDIFF_MAX / sizeof(float) / (uint64_t)bands;
        if (whole < 0 || (uint64_t)whole > limit - 10) throw kKXErrMemory;
        perBand = (size_t)whole + 10;
        floats = static_cast<float*>(AllocMemory(perBand * (size_t)bands * sizeof(float)));
    }
    ~WeightBuffer() { FreeMemory(floats); }
    size_t perBand = 0;
    float* floats = nullptr;
};

// The limiting rule per component type: the limit is amount x white, a limited value is the
// source's plus or minus the limit, stored rounded and clamped (integers) or kept within the
// positive normal floats.
template <class T>
inline T Limited(double v);
template <>
inline uint8_t Limited<uint8_t>(double v)
{
    return KXRoundClampU8(v);
}
template <>
inline uint16_t Limited<uint16_t>(double v)
{
    return KXRoundClampU16(v);
}
template <>
inline float Limited<float>(double v)
{
    if (!(v >= 1.1754944e-38)) return 1.1754944e-38f;
    if (v > 3.4028235e38) return 3.4028235e38f;
    return (float)v;
}

template <class T>
void ClampRows(KXImage* dst, const KXImage* src, float amount, int first, int last)
{
    const double m = (double)amount * (double)KXPixelTraits<T>::kMax;
    for (int y = first; y <= last; ++y) {
        T* d = dst->RowAs<T>(y);
        const T* s = src->RowAs<const T>(y);
        for (int i = 0; i < 4 * dst->width; ++i) {
            const double dv = (double)d[i], sv = (double)s[i];
            if (!(std::fabs(dv - sv) > m)) continue;
            if (dv > sv)
                d[i] = Limited<T>(sv + m);
            else if (dv < sv)
                d[i] = Limited<T>(sv - m);
        }
    }
}

}  // namespace

void SmearRows(int band, bool onCallingThread, int firstRow, int lastRow, void* args)
{
    const KXSmearRowsArgs& a = *static_cast<const KXSmearRowsArgs*>(args);
    try {
        QNIldeAndProgressMPInterruptible progress(a.progress, onCallingThread, a.abortFlag);
        float* weights = a.weights + (size_t)band * a.weightsPerBand;
        if (a.weightProfile == 0)
            SelectSmearKernel<KXSmearBox>(firstRow, lastRow, a.dst, a.src, a.field, a.lengths, a.maxLength,
                                          a.directionMode, a.pathMode, a.bilinear, &progress, weights);
        else if (a.weightProfile == 1)
            SelectSmearKernel<KXSmearRamp>(firstRow, lastRow, a.dst, a.src, a.field, a.lengths, a.maxLength,
                                           a.directionMode, a.pathMode, a.bilinear, &progress, weights);
    } catch (KXErr e) {
        a.error->store(e);
    }
}

void ClampChange(int, bool, int firstRow, int lastRow, void* args)
{
    const KXClampChangeArgs& a = *static_cast<const KXClampChangeArgs*>(args);
    KXWithPixelType(a.dst->pixelType, [&](auto tag) {
        ClampRows<typename decltype(tag)::type>(a.dst, a.src, a.amount, firstRow, lastRow);
    });
}

void SmearAlongField(KXImage* dst, const KXImage* src, KXImage* field, float amount, const KXImage* lengths,
                     float maxLength, float rotation, int weightProfile, int directionMode, int pathMode,
                     uint8_t bilinear, QNIdleAndProgressClass* progress, uint8_t skipPreparation)
{
    // What the kernels read must be there: a 2-channel float field, a 1-channel float length
    // image, and a source, field and length image that cover the destination.
    if (!dst || !dst->data || !src || !src->data || !Has(field, 2) || !Has(lengths, 1)) throw kKXErrMemory;
    if (field->pixelType != kKXPixelFloat || lengths->pixelType != kKXPixelFloat) throw kKXErrMemory;
    if (!AtLeast(src, dst) || !AtLeast(field, dst) || !AtLeast(lengths, dst)) throw kKXErrMemory;

    QNIdleAndProgressClass driver(progress);
    if (!skipPreparation) {
        driver.SetRange(0.0f, 0.5f);
        KXThrowIfError(PrepareVectorField(field, &driver));
    }
    if (directionMode == 2) directionMode = 0;
    if (directionMode == 3) directionMode = 1;
    RotateVectorField(field, rotation);
    if (dst->pixelType != src->pixelType || dst->channels != 4 || src->channels != 4) throw kKXErrMemory;
    driver.SetRange(0.5f, 1.0f);

    if (std::isinf(maxLength)) throw kKXErrMemory;  // no weight buffer holds it
    const float maxL = KXSmearMaxLength(maxLength);
    const int rows = dst->height;
    const int bands = QNMP_ThreadCount(rows);
    WeightBuffer buffer(maxL, bands < 1 ? 1 : bands);
    std::atomic<int> abortFlag{0}, error{0};
    KXSmearRowsArgs args{dst,      src,      field,   lengths,    maxL,          weightProfile,  directionMode,
                         pathMode, bilinear, &driver, &abortFlag, buffer.floats, buffer.perBand, &error};
    QNMP_Dispatch(bands, rows, SmearRows, &args);
    KXThrowIfError(error.load());

    if ((double)amount < 0.99999 && !KXIncompatibleSize(src, dst)) {
        KXClampChangeArgs limit{dst, src, amount};
        try {
            QNMP_Dispatch(QNMP_ThreadCount(rows), rows, ClampChange, &limit);
        } catch (KXErr e) {
            KXThrowIfError(e);
        }
    }
}
