// The staged relaxation fill. Each stage marks the contours of the guide quantised at its level,
// keeps pending only the pixels still pending and still on a contour, and sweeps: a pending
// pixel with settled neighbours of its own label takes their mean colour from the read copy and
// is settled. Neighbours are judged by a copy of the markers taken before the sweep and read from
// the read copy, so a sweep settles one more ring whatever the scan order.
#include <cstdint>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/smooth/kxrelaxationfill.h"

namespace {

// What a count gives once the budget is spent, and the count a stage's sweeps start against.
const int kNoCount = 100000000;
// A marker above this counts as pending in the convergence count.
const float kPendingLevel = 127.0f;

const int kQuantiseMode = 20;
const int kLocalContrastMode = 19;

struct Stage {
    float amount;
    float stamp;
};
const Stage kFirstStage = {4095.0f, 62535.0f};
const Stage kLaterStages[] = {
    {2048.0f, 59535.0f}, {768.0f, 54535.0f}, {384.0f, 49535.0f}, {128.0f, 44535.0f},
    {64.0f, 39535.0f},   {36.0f, 35535.0f},  {24.0f, 31535.0f},  {16.0f, 27535.0f},
    {12.0f, 23535.0f},   {8.0f, 19535.0f},   {4.0f, 15535.0f},
};

// A 1-channel float working image of the image's size.
bool IsWorkingImage(const KXImage* w, const KXImage* image)
{
    return KXIsMonoFloat(w) && !KXIncompatibleSize(w, image);
}

// labels := the guide quantised into trunc(amount + 1.5) levels.
void Quantise(KXImage* labels, const KXImage* guide, KXImage* scratch, float amount)
{
    KXCopyImage(labels, guide);
    labels->ApplyFilterModeUnmasked(scratch, kQuantiseMode, amount);
}

// marker := positive on and next to the class boundaries of the guide quantised at `amount`, 0
// inside the classes: the local contrast of the quantised guide, raised so that any contrast of
// 10^-10 of the white point or more reaches the white point. `scratch` is overwritten.
void BuildContourMarker(KXImage* marker, const KXImage* guide, KXImage* scratch, float amount)
{
    Quantise(marker, guide, nullptr, amount);
    marker->ApplyFilterModeUnmasked(scratch, kLocalContrastMode, 1.0f);
    marker->GammaGainOffsetContrast(10.0f, 10.0f, 0.0f, 1.0f);
}

// The channel values a sweep writes: the mean truncated for integer types, the stamp in the
// fourth channel (an 8-bit image keeps the low byte of the stamp as a 16-bit integer).
template <class T>
T StoreValue(double v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return (float)v;
    else if constexpr (sizeof(T) == 2)
        return KXCastU16(v);
    else
        return KXCastU8(v);
}

// One sweep over the interior; the markers of settled pixels become 0.
template <class T>
void Sweep(KXImage* image, const KXImage* readCopy, const KXImage* labels, KXImage* marker, const KXImage* markerCopy,
           T stamp)
{
    const int C = image->channels;
    const ptrdiff_t step = C;
    for (int y = 1; y <= image->height - 2; ++y) {
        float* mk = marker->RowAs<float>(y);
        const float* lab[3] = {labels->RowAs<const float>(y - 1), labels->RowAs<const float>(y),
                               labels->RowAs<const float>(y + 1)};
        const float* mc[3] = {markerCopy->RowAs<const float>(y - 1), markerCopy->RowAs<const float>(y),
                              markerCopy->RowAs<const float>(y + 1)};
        const T* src[3] = {readCopy->RowAs<const T>(y - 1), readCopy->RowAs<const T>(y),
                           readCopy->RowAs<const T>(y + 1)};
        T* out = image->RowAs<T>(y);
        for (int x = 1; x <= image->width - 2; ++x) {
            if (!(mk[x] > 0.0f)) continue;
            const float label = lab[1][x];
            const T* from[8];
            int k = 0;
            for (int r = 0; r < 3; ++r)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (r == 1 && dx == 0) continue;
                    if (lab[r][x + dx] == label && mc[r][x + dx] == 0.0f) from[k++] = src[r] + (x + dx) * step;
                }
            if (k == 0) continue;
            T* p = out + x * step;
            for (int c = 0; c < C; ++c) {
                if (c == 3) {
                    p[c] = stamp;
                    continue;
                }
                double sum = 0.0;
                for (int i = 0; i < k; ++i) sum += (double)from[i][c];
                p[c] = StoreValue<T>(sum / k);
            }
            mk[x] = 0.0f;
        }
    }
}

// The sweeps of one stage: repeated while the pending count keeps falling.
template <class T>
void Sweeps(KXImage* image, KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
            KXImage* markerCopy, int previousCount)
{
    if (image->pixelType != KXPixelTraits<T>::kType || KXIncompatibleSizeFormat(image, readCopy) ||
        !IsWorkingImage(labels, image) || !IsWorkingImage(marker, image) || !IsWorkingImage(markerCopy, image))
        return;
    const T stamp = StoreValue<T>(run->stamp);
    for (int p = previousCount;;) {
        KXCopyImage(markerCopy, marker);
        Sweep<T>(image, readCopy, labels, marker, markerCopy, stamp);
        const int n = CountPendingMarkers(run, marker);
        if (n >= p) return;
        KXCopyImage(readCopy, image);
        p = n;
    }
}

void RunSweeps(KXRelaxationRun* run, KXImage* image, KXImage* readCopy, const KXImage* labels, KXImage* marker,
               KXImage* markerCopy)
{
    switch (image->pixelType) {
    case kKXPixelFloat: image->RelaxationSweepFloat(run, readCopy, labels, marker, markerCopy, kNoCount); break;
    case kKXPixelU16: image->RelaxationSweepU16(run, readCopy, labels, marker, markerCopy, kNoCount); break;
    case kKXPixelU8: image->RelaxationSweepU8(run, readCopy, labels, marker, markerCopy, kNoCount); break;
    default: break;
    }
}

}  // namespace

void KXImage::RelaxationSweepFloat(KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                                   KXImage* markerCopy, int previousCount)
{
    Sweeps<float>(this, run, readCopy, labels, marker, markerCopy, previousCount);
}

void KXImage::RelaxationSweepU16(KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                                 KXImage* markerCopy, int previousCount)
{
    Sweeps<uint16_t>(this, run, readCopy, labels, marker, markerCopy, previousCount);
}

void KXImage::RelaxationSweepU8(KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                                KXImage* markerCopy, int previousCount)
{
    Sweeps<uint8_t>(this, run, readCopy, labels, marker, markerCopy, previousCount);
}

int CountPendingMarkers(KXRelaxationRun* run, const KXImage* marker)
{
    if (++run->passCounter > run->passLimit) return kNoCount;
    if (!KXIsMonoFloat(marker)) return 0;
    int n = 0;
    for (int y = 1; y <= marker->height - 2; ++y) {
        const float* m = marker->RowAs<const float>(y);
        for (int x = 1; x <= marker->width - 2; ++x) n += m[x] > kPendingLevel;
    }
    return n;
}

void RelaxationStage(KXRelaxationRun* run, KXImage* image, KXImage* readCopy, const KXImage* guide, KXImage* labels,
                     KXImage* marker, KXImage* markerCopy, float amount)
{
    KXCopyImage(markerCopy, marker);
    BuildContourMarker(marker, guide, labels, amount);
    // Still pending only where it was pending and still lies on a contour.
    marker->Min(markerCopy);
    Quantise(labels, guide, nullptr, amount);
    RunSweeps(run, image, readCopy, labels, marker, markerCopy);
}

void KXRelaxationFillRun(KXRelaxationRun* run, KXImage* image, KXImage* source, const KXImage* guide,
                         KXImage* labels, KXImage* marker, KXImage* seed, int passLimit)
{
    if (!image || !image->data || KXIncompatibleSizeFormat(image, source) || !IsWorkingImage(guide, image) ||
        !IsWorkingImage(labels, image) || !IsWorkingImage(marker, image) || !IsWorkingImage(seed, image))
        return;
    // Every image is read or written as a separate one.
    const KXImage* all[6] = {image, source, guide, labels, marker, seed};
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            if (all[i] == all[j]) return;
    // From here on the source is the read copy.
    KXCopyImage(image, source);
    KXImagePtr scratch = KXNewWorkImage(image->width, image->height, 1, kKXPixelFloat);
    run->passCounter = 0;
    run->passLimit = passLimit;

    BuildContourMarker(marker, guide, labels, kFirstStage.amount);
    marker->Max(seed);
    Quantise(labels, guide, scratch.get(), kFirstStage.amount);
    KXImage* markerCopy = seed;
    KXCopyImage(markerCopy, marker);
    run->stamp = kFirstStage.stamp;
    RunSweeps(run, image, source, labels, marker, markerCopy);

    for (const Stage& s : kLaterStages) {
        run->stamp = s.stamp;
        RelaxationStage(run, image, source, guide, labels, marker, markerCopy, s.amount);
    }
}

void KXRelaxationFill(KXImage* image, KXImage* source, const KXImage* guide, KXImage* labels, KXImage* marker,
                      KXImage* seed, int passLimit)
{
    KXRelaxationRun run;
    KXRelaxationFillRun(&run, image, source, guide, labels, marker, seed, passLimit);
}
