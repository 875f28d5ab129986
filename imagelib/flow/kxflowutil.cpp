/*
 * Works pixel by pixel on two kinds of image: two-channel float flows, and four-channel UV maps
 * whose first two components are coordinates as a fraction of the image size. The flow methods
 * check the image with IsFlow and change it in place through ForEachFlowPixel. The UV methods pick
 * the component type at run time and share UnitCoordinate, so an identity map and a displacement
 * taken against it agree on what position a pixel has. Methods that return an int pass their work
 * through CaughtError, which turns a thrown KXErr into the return value; the void ones let it
 * propagate.
 */
#include <cmath>
#include <cstdint>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace {

bool IsFlow(const KXImage* img)
{
    return img && img->data && img->channels == 2 && img->pixelType == kKXPixelFloat;
}

// x / (size - 1) in single precision; a single column or row maps to 0 rather than 0/0.
inline float UnitCoordinate(int x, int size) { return size > 1 ? (float)x / (float)(size - 1) : 0.0f; }

// Runs body(x, y, float* pixel) over every pixel of a flow, rows in parallel.
template <class Body>
void ForEachFlowPixel(KXImage* img, Body&& body)
{
    // Rows run in parallel and in no fixed order, so a body may write only the pixel it is given.
    // The band's last row is inclusive.
    const int w = img->width;
    QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* p = img->RowAs<float>(y);
            for (int x = 0; x < w; ++x, p += img->channels) body(x, y, p);
        }
    });
}

// Runs a throwing operation and returns its error code instead.
template <class Op>
int CaughtError(Op&& op)
{
    // Only KXErr is turned into a return value; an exception of another type still leaves the
    // method.
    try {
        op();
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

// Integer uv components: int(value * full + 0.5), the low bits kept (values outside 0..1 wrap).
template <class T>
inline T UVComponentFromFloat(float v)
{
    // For 8 bits, 0.5 gives 127.5 + 0.5 = 128 and 1.0 gives 255. A value of 1.25 gives 319, whose
    // low byte is 63, so callers that want clamping must do it first.
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return v;
    else if constexpr (sizeof(T) == 1)
        return KXLow8(KXTruncInt32((double)v * 255.0 + 0.5));
    else
        return KXLow16(KXTruncInt32((double)v * 65535.0 + 0.5));
}

}  // namespace

void KXImage::OffsetFlow(float dx, float dy)
{
    if (!IsFlow(this) || (dx == 0.0f && dy == 0.0f)) return;
    ForEachFlowPixel(this, [=](int, int, float* p) {
        p[0] += dx;
        p[1] += dy;
    });
}

void KXImage::FlowToPositions()
{
    // A flow of (2, -1) at pixel (10, 5) becomes the position (12, 4). No mark of the change is
    // set here, so a second call would add the coordinates again; PositionsToFlow undoes one call,
    // up to float rounding.
    if (!IsFlow(this)) return;
    ForEachFlowPixel(this, [](int x, int y, float* p) {
        p[0] += (float)x;
        p[1] += (float)y;
    });
}

void KXImage::PositionsToFlow()
{
    if (!IsFlow(this)) return;
    ForEachFlowPixel(this, [](int x, int y, float* p) {
        p[0] -= (float)x;
        p[1] -= (float)y;
    });
}

int KXImage::RotateFlow(float degrees)
{
    // Unlike the other flow methods, which return silently, this one reports an image that is not
    // a flow.
    if (!IsFlow(this)) return kKXErrInput;
    const float turn = (float)((double)degrees * 3.14159265359 / 180.0);
    return CaughtError([&] {
        ForEachFlowPixel(this, [=](int, int, float* p) {
            // Each vector goes to angle and length, is turned, and comes back: (1, 0) turned by 90
            // degrees becomes about (0, 1), so positive angles run from +x towards +y. A zero
            // vector has length 0 and stays zero whatever its angle.
            const float angle = (float)std::atan2((double)p[1], (double)p[0]) + turn;
            const float length = (float)std::sqrt((double)(p[0] * p[0] + p[1] * p[1]));
            p[0] = (float)(std::cos((double)angle) * length);
            p[1] = (float)(length * std::sin((double)angle));
        });
    });
}

void KXImage::ScaleFlowByMap(const KXImage* map, float sx, float sy)
{
    // The map is read at the flow's own x and y without resampling, hence the demand for equal
    // sizes. On a mismatch the flow is left as it was.
    if (!IsFlow(this) || !map || !map->data || map->channels != 1 || map->pixelType != kKXPixelFloat ||
        map->width != width || map->height != height)
        return;
    ForEachFlowPixel(this, [=](int x, int y, float* p) {
        const float m = map->RowAs<const float>(y)[x];
        p[0] = sx * m * p[0];
        p[1] = sy * m * p[1];
    });
}

int KXImage::FillIdentityUV()
{
    if (!data) return 0;
    return CaughtError([&] {
        // A UV map needs four channels; an image with another count is cleared and the call still
        // returns 0.
        if (channels != 4) {
            Clear(this);
            return;
        }
        KXWithPixelType(pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            const int w = width, h = height;
            QNMP_ParallelRows(h, [&](int, bool, int first, int last) {
                for (int y = first; y <= last; ++y) {
                    T* p = RowAs<T>(y);
                    // The second coordinate depends on the row alone, so it is worked out once per
                    // row. In a 5 x 5 8-bit image, row 2 gives 2 / 4 = 0.5, stored as 128. The
                    // fourth component is not written and keeps its old value.
                    const T v = UVComponentFromFloat<T>(UnitCoordinate(y, h));
                    for (int x = 0; x < w; ++x, p += 4) {
                        p[0] = UVComponentFromFloat<T>(UnitCoordinate(x, w));
                        p[1] = v;
                        p[2] = 0;
                    }
                }
            });
        });
    });
}

int KXImage::ConvertUVToFloat(const KXImage* source)
{
    // A mismatch also returns 0 and leaves this image untouched, so 0 does not prove that a
    // conversion took place.
    if (!data || !source || !source->data || channels != 4 || pixelType != kKXPixelFloat || source->channels != 4 ||
        source->width != width || source->height != height)
        return 0;
    return CaughtError([&] {
        KXWithPixelType(source->pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (KXPixelTraits<T>::kIsFloat) {
                KXCopyImage(this, source);
            } else {
                const float full = KXPixelTraits<T>::kMax;
                const int w = width;
                QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
                    for (int y = first; y <= last; ++y) {
                        const T* s = source->RowAs<const T>(y);
                        float* d = RowAs<float>(y);
                        // x counts components, not pixels, so it runs to 4 * w in steps of 4.
                        for (int x = 0; x < 4 * w; x += 4) {
                            d[x] = (float)s[x] / full;
                            d[x + 1] = (float)s[x + 1] / full;
                            d[x + 2] = 0.0f;
                            d[x + 3] = (float)s[x + 3] / full;
                        }
                    }
                });
            }
        });
    });
}

int KXImage::ConvertUVFromFloat(const KXImage* source)
{
    if (!data || !source || !source->data || channels != 4 || source->channels != 4 ||
        source->pixelType != kKXPixelFloat || source->width != width || source->height != height)
        return 0;
    return CaughtError([&] {
        KXWithPixelType(pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (KXPixelTraits<T>::kIsFloat) {
                KXCopyImage(this, source);
            } else {
                const int w = width;
                QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
                    for (int y = first; y <= last; ++y) {
                        const float* s = source->RowAs<const float>(y);
                        T* d = RowAs<T>(y);
                        for (int x = 0; x < 4 * w; x += 4) {
                            // Values outside 0..1 wrap here rather than clamp, the fourth
                            // component included.
                            d[x] = UVComponentFromFloat<T>(s[x]);
                            d[x + 1] = UVComponentFromFloat<T>(s[x + 1]);
                            d[x + 2] = 0;
                            d[x + 3] = UVComponentFromFloat<T>(s[x + 3]);
                        }
                    }
                });
            }
        });
    });
}

void KXImage::UVToDisplacement(const KXImage* uv)
{
    if (!data || channels != 4 || pixelType != kKXPixelFloat || !uv || !uv->data || uv->channels != 4 ||
        uv->width != width || uv->height != height)
        return;
    KXWithPixelType(uv->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const float full = KXPixelTraits<T>::kMax;
        const int w = width, h = height;
        QNMP_ParallelRows(uv->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* s = uv->RowAs<const T>(y);
                float* d = RowAs<float>(y);
                const float fy = UnitCoordinate(y, h);
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    // A fourth component of 0 means the pixel has no UV, so it gets a zero
                    // displacement and a zero fourth component instead of a difference from
                    // meaningless coordinates.
                    if (s[3] == 0) {
                        d[0] = d[1] = d[2] = d[3] = 0.0f;
                        continue;
                    }
                    // The displacement is the pixel's own unit position minus the stored one, in
                    // fractions of the image and not in pixels. With width 5, x = 2 is 0.5; a
                    // stored 0.25 gives 0.25, and an identity map gives about 0.
                    d[0] = UnitCoordinate(x, w) - (float)s[0] / full;
                    d[1] = fy - (float)s[1] / full;
                    d[2] = 0.0f;
                    d[3] = (float)s[3] / full;
                }
            }
        });
    });
}

void KXImage::MarkRepeatedUV()
{
    // With fewer than 3 columns or rows no pixel has all eight neighbours. The outermost pixels
    // are compared against but never marked.
    if (!data || width <= 0 || width < 3 || height < 3 || channels != 4) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T full = (T)KXPixelTraits<T>::kMax;
        const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        // Bottom to top, left to right, in place: later visits see the marks already written.
        for (int y = height - 2; y >= 1; --y) {
            // These loops must stay serial: the result depends on the visiting order, so splitting
            // the rows among threads would change it.
            for (int x = 1; x <= width - 2; ++x) {
                T* p = RowAs<T>(y) + 4 * x;
                bool repeated = false;
                for (const auto& o : offsets) {
                    const T* q = RowAs<T>(y + o[1]) + 4 * (x + o[0]);
                    // Both coordinates must match exactly; there is no tolerance, for float pixels
                    // either.
                    if (q[0] == p[0] && q[1] == p[1]) {
                        repeated = true;
                        break;
                    }
                }
                // The mark replaces the coordinates in the first three components, while the
                // fourth is kept.
                p[0] = p[1] = p[2] = repeated ? full : (T)0;
            }
        }
    });
}
