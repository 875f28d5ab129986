// Rebuilding the other field of a frame: the interpolating line doubler and the deinterlacer
// with its edge-directed methods. Work is split into bands of columns; every band walks all
// rebuilt rows of its columns and reads only kept rows, which nobody writes.
#include <cmath>
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/fields/kxfieldselector.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// Rounding of a result into a component: integers add 0.5 and truncate, floats store the value
// as computed.
struct RoundHalfUp {
    static constexpr double kAddend = 0.5;
};
struct NoAddend {
    static constexpr double kAddend = 0.0;
};
template <class T>
using AddendFor = typename std::conditional<std::is_same<T, float>::value, NoAddend, RoundHalfUp>::type;

template <class T, class Round>
inline T Store(double v)
{
    if constexpr (std::is_same<T, float>::value)
        return (float)(v + Round::kAddend);
    else
        return KXStore<T>::TruncClamp(v + Round::kAddend);
}

// The rows rebuilt for a selector: the field not kept.
inline int FirstRebuiltRow(int selector, int height)
{
    return KXOtherFieldFirstRow(selector, height, kKXSelector2IsLastField);
}

// Every rebuilt row, columns x0..x1: each component the mean of the rows above and below.
template <class T, int N, class Round>
void MeanOfNeighbours(KXImage* img, int selector, int x0, int x1)
{
    const int h = img->height;
    for (int n = FirstRebuiltRow(selector, h); n >= 0; n -= 2) {
        const T* u = img->RowAs<const T>(KXUpperNeighbour(n));
        const T* l = img->RowAs<const T>(KXLowerNeighbour(n, h));
        T* d = img->RowAs<T>(n);
        for (int i = x0 * N; i < (x1 + 1) * N; ++i) d[i] = Store<T, Round>((u[i] + l[i]) * 0.5);
    }
}

// Colour distance of two pixels over their first three components, in single precision.
template <class T>
inline float Distance(const T* p, const T* q)
{
    float d = std::fabs((float)p[0] - (float)q[0]);
    d += std::fabs((float)p[1] - (float)q[1]);
    d += std::fabs((float)p[2] - (float)q[2]);
    return d;
}

// Direction rules: the four components of rebuilt pixel x from the 4-channel rows above (u)
// and below (l). kMargin columns at each side are left to the border pass.
struct ThreeDirections {
    static constexpr int kMargin = 1;
    template <class T>
    static void Pixel(const T* u, const T* l, int x, double v[4])
    {
        const T *U = u + 4 * x, *Ul = U - 4, *Ur = U + 4;
        const T *L = l + 4 * x, *Ll = L - 4, *Lr = L + 4;
        const float d0 = Distance(U, L), d1 = Distance(U, Ll), d2 = Distance(U, Lr), d3 = Distance(Ul, L),
                    d4 = Distance(Ur, L);
        if (d1 < d0 && d1 < d2 && d1 <= d3 && d1 <= d4) {
            for (int c = 0; c < 4; ++c) v[c] = (U[c] + Ll[c] + L[c]) * 0.333;
        } else if (d2 < d0 && d2 < d1 && d2 <= d3 && d2 <= d4) {
            for (int c = 0; c < 4; ++c) v[c] = (U[c] + Lr[c] + L[c]) * 0.333;
        } else if (d3 < d0 && d3 < d1 && d3 <= d2 && d3 <= d4) {
            for (int c = 0; c < 4; ++c) v[c] = (Ul[c] + Ll[c] + L[c]) * 0.333;
        } else if (d4 < d0 && d4 < d1 && d4 <= d2 && d4 <= d3) {
            for (int c = 0; c < 4; ++c) v[c] = (Ur[c] + Lr[c] + L[c]) * 0.333;
        } else {
            const float e1 = Distance(Ul, Ll), e2 = Distance(Ur, Lr);
            if (e1 == e2) {
                for (int c = 0; c < 4; ++c) v[c] = (U[c] + L[c]) * 0.5;
            } else if (std::fabs(e2 - d0) <= std::fabs(e1 - d0)) {
                for (int c = 0; c < 4; ++c) v[c] = (Ur[c] + Lr[c]) * 0.166 + (U[c] + L[c]) * 0.334;
            } else {
                for (int c = 0; c < 4; ++c) v[c] = (Ul[c] + Ll[c]) * 0.166 + (U[c] + L[c]) * 0.334;
            }
        }
    }
};

struct FiveDirections {
    static constexpr int kMargin = 2;
    template <class T>
    static void Pixel(const T* u, const T* l, int x, double v[4])
    {
        const T *U = u + 4 * x, *L = l + 4 * x;
        const float cand[5] = {Distance(L, U), Distance(L - 4, U), Distance(L + 4, U), Distance(L, U - 4),
                               Distance(L, U + 4)};
        // A tie keeps the earlier winner, so equal candidates leave 4.
        int win = 4;
        for (int i = 0; i < 4; ++i)
            if (cand[i] < cand[win]) win = i;
        for (int c = 0; c < 4; ++c) {
            switch (win) {
            case 0:
                v[c] = (U[c] + L[c]) * 0.5;
                break;
            case 1:
                v[c] = (U[c] + L[c - 4]) * 0.3 + (U[c + 4] + U[c - 4] + L[c - 8] + L[c]) * 0.1;
                break;
            case 2:
                v[c] = (U[c] + L[c + 4]) * 0.3 + (U[c + 4] + U[c - 4] + L[c + 8] + L[c]) * 0.1;
                break;
            case 3:
                v[c] = (U[c - 4] + L[c]) * 0.3 + (U[c - 8] + L[c - 4] + L[c + 4] + U[c]) * 0.1;
                break;
            default:
                v[c] = (U[c + 4] + L[c]) * 0.3 + (U[c + 8] + L[c - 4] + L[c + 4] + U[c]) * 0.1;
                break;
            }
        }
    }
};

// The edge-directed interpolation of the rebuilt rows of a 4-channel image, columns x0..x1
// clipped to the columns the rule has neighbours for.
template <class T, class Round, class Rule>
void EdgeDirectedColumns(KXImage* img, int selector, int x0, int x1)
{
    const int h = img->height;
    if (h < 2 || img->channels != 4) return;
    const int lo = x0 > Rule::kMargin ? x0 : Rule::kMargin;
    const int hi = x1 < img->width - 1 - Rule::kMargin ? x1 : img->width - 1 - Rule::kMargin;
    if (lo > hi) return;
    for (int n = FirstRebuiltRow(selector, h); n >= 0; n -= 2) {
        const T* u = img->RowAs<const T>(KXUpperNeighbour(n));
        const T* l = img->RowAs<const T>(KXLowerNeighbour(n, h));
        T* d = img->RowAs<T>(n);
        for (int x = lo; x <= hi; ++x) {
            double v[4];
            Rule::template Pixel<T>(u, l, x, v);
            for (int c = 0; c < 4; ++c) d[4 * x + c] = Store<T, Round>(v[c]);
        }
    }
}

// The first and last n columns of every rebuilt row of a 4-channel image: the mean of the
// neighbours, clipped to the image's columns.
template <class T>
void BorderColumns(KXImage* img, int selector, int n)
{
    const int w = img->width;
    if (img->height < 2 || img->channels != 4 || w <= 0 || n <= 0) return;
    MeanOfNeighbours<T, 4, AddendFor<T>>(img, selector, 0, n - 1 < w - 1 ? n - 1 : w - 1);
    MeanOfNeighbours<T, 4, AddendFor<T>>(img, selector, w - n > 0 ? w - n : 0, w - 1);
}

}  // namespace

void KXInterpolateFieldLines(KXImage* image, int fieldSelector)
{
    // Fewer than two rows have no neighbours to take a mean of.
    if (!image || fieldSelector == kKXProgressive || image->height < 2) return;
    if (image->channels != 1 && image->channels != 3 && image->channels != 4) return;
    KXWithPixelType(image->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXWithChannels(image->channels, [&](auto channels) {
            constexpr int N = decltype(channels)::value;
            if constexpr (N != 2) {
                QNMP_ParallelRows(image->width, [&](int, bool, int x0, int x1) {
                    MeanOfNeighbours<T, N, AddendFor<T>>(image, fieldSelector, x0, x1);
                });
            }
        });
    });
}

int QNInterpolateFieldLines(QNImage* image, int fieldSelector)
{
    if (fieldSelector == kKXProgressive) return 0;
    KXInterpolateFieldLines(QNImage::ImageOf(image), fieldSelector == 2 ? 2 : 3);
    return 0;
}

void KXImage::DeinterlaceEdge3Columns(int fieldSelector, int x0, int x1)
{
    switch (pixelType) {
    case kKXPixelU8:
        EdgeDirectedColumns<uint8_t, RoundHalfUp, ThreeDirections>(this, fieldSelector, x0, x1);
        break;
    case kKXPixelU16:
        EdgeDirectedColumns<uint16_t, RoundHalfUp, ThreeDirections>(this, fieldSelector, x0, x1);
        break;
    case kKXPixelFloat:
        DeinterlaceEdge3Columns_F32(fieldSelector, x0, x1);
        break;
    default:
        break;
    }
}

void KXImage::DeinterlaceEdge3Columns_F32(int fieldSelector, int x0, int x1)
{
    if (pixelType == kKXPixelFloat) EdgeDirectedColumns<float, NoAddend, ThreeDirections>(this, fieldSelector, x0, x1);
}

void KXImage::DeinterlaceEdge5Columns(int fieldSelector, int x0, int x1)
{
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        EdgeDirectedColumns<T, AddendFor<T>, FiveDirections>(this, fieldSelector, x0, x1);
    });
}

void KXImage::DeinterlaceBorderColumns_U8(int fieldSelector, int n)
{
    if (pixelType == kKXPixelU8) BorderColumns<uint8_t>(this, fieldSelector, n);
}

void KXImage::DeinterlaceBorderColumns_U16(int fieldSelector, int n)
{
    if (pixelType == kKXPixelU16) BorderColumns<uint16_t>(this, fieldSelector, n);
}

void KXImage::DeinterlaceBorderColumns_F32(int fieldSelector, int n)
{
    if (pixelType == kKXPixelFloat) BorderColumns<float>(this, fieldSelector, n);
}

void KXImage::Deinterlace(const KXImage* source, int method, int fieldSelector)
{
    if (!KXCompatibleSizeChannelsDepth(source, this) || source->channels != 4) return;
    KXCopyImage(this, source);
    if (method == 0 || fieldSelector == kKXProgressive) return;
    if (method == 1) {
        KXDuplicateFieldLines(this, fieldSelector);
    } else if (method == 2) {
        KXInterpolateFieldLines(this, fieldSelector);
    } else if (method == 3 || method == 4) {
        if (height < 2) return;
        QNMP_ParallelRows(width, [&](int, bool, int x0, int x1) {
            if (method == 3)
                DeinterlaceEdge3Columns(fieldSelector, x0, x1);
            else
                DeinterlaceEdge5Columns(fieldSelector, x0, x1);
        });
        const int border = method == 3 ? 1 : 2;
        switch (pixelType) {
        case kKXPixelU8:
            DeinterlaceBorderColumns_U8(fieldSelector, border);
            break;
        case kKXPixelU16:
            DeinterlaceBorderColumns_U16(fieldSelector, border);
            break;
        case kKXPixelFloat:
            DeinterlaceBorderColumns_F32(fieldSelector, border);
            break;
        default:
            break;
        }
    }
}

void KXDeinterlace(void*, const KXImage* source, KXImage* destination, int fieldSelector, int method)
{
    if (destination && method >= 0 && method <= 4) destination->Deinterlace(source, method, fieldSelector);
}
