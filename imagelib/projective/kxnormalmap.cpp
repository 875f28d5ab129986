// Normal maps: decoding RGBA-coded normals, whitening masked colour, and compositing a texture
// looked up through the directions of a normal image.
#include "imagelib/projective/kxnormalmap.h"

#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"

namespace {

// Null and pixel-less images fail here before their fields are read, so callers may pass any
// pointer. The range test relies on the three pixel types being consecutive values.
bool IsColour(const KXImage* img)
{
    return img && img->data && img->channels == 4 && img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat;
}

bool IsNormals(const KXImage* img) { return img && img->data && img->channels == 3 && img->pixelType == kKXPixelFloat; }

// Dereferences both images, so every caller tests them with IsColour, IsNormals or a null check
// first in the same condition.
bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

// How each source type codes a normal: components as fractions of full scale, and what a
// transparent pixel decodes to.
template <class T>
struct NormalCode;
template <>
struct NormalCode<uint8_t> {
    static float Unit(uint8_t c) { return (float)c / 255.0f; }
    static constexpr float kTransparentXY = 0.0f;
};
template <>
struct NormalCode<uint16_t> {
    static float Unit(uint16_t c) { return (float)c / 65535.0f; }
    static constexpr float kTransparentXY = 0.5f;
};
template <>
struct NormalCode<float> {
    // Float components are taken as they are, without clamping: a stored 1.5 decodes to 2.0 in x
    // or y.
    static float Unit(float c) { return c; }
    static constexpr float kTransparentXY = 0.5f;
};

// Decodes rows first to last, both included, and checks nothing itself: NormalsFromNormalMap has
// already matched sizes, channels and pixel types. The result is not scaled to unit length.
template <class T>
void DecodeNormalRows(KXImage* normals, const KXImage* source, bool signedZ, int first, int last)
{
    using Code = NormalCode<T>;
    for (int y = first; y <= last; ++y) {
        const T* s = source->RowAs<const T>(y);
        float* n = normals->RowAs<float>(y);
        for (int x = 0; x < normals->width; ++x, s += 4, n += 3) {
            // Alpha is tested before colour, so a transparent black pixel gets the transparent
            // value, which differs from black's in 16-bit and float sources.
            if (s[3] == (T)0) {
                n[0] = n[1] = Code::kTransparentXY;
                n[2] = 0.0f;
            } else if (s[0] == (T)0 && s[1] == (T)0 && s[2] == (T)0) {
                // Without this case opaque black would decode to -1 in x and y, a strongly tilted
                // normal instead of none.
                n[0] = n[1] = n[2] = 0.0f;
            } else {
                // Full scale maps 0..1 to -1..1. No byte codes an exact 0: 128 gives about 0.004
                // and 127 about -0.004.
                n[0] = (Code::Unit(s[0]) - 0.5f) * 2.0f;
                n[1] = (Code::Unit(s[1]) - 0.5f) * 2.0f;
                n[2] = signedZ ? (Code::Unit(s[2]) - 0.5f) * 2.0f : Code::Unit(s[2]);
            }
        }
    }
}

// The lookup position of one normal, 0..1 across the texture: its direction's angle from the
// viewer (0 to a half turn) as the distance from the centre.
void NormalToUV(float nx, float ny, float nz, double* u, double* v)
{
    const double r = std::sqrt((double)nx * nx + (double)ny * ny);
    // Only the angle counts, so the normal need not have unit length. The divisor is slightly
    // below pi, so a half turn comes out just above 1 and the next line caps it. For (0.6, 0, 0.8)
    // r is 0.6 and t about 0.205, which puts u at about 0.705.
    double t = std::atan2(r, (double)nz) / 3.1415926;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // Guards the division by r. Zero normals and those along the z axis have no sideways direction
    // and take the centre, even when nz is negative.
    if (r > 0.0001) {
        *u = 0.5 + nx * t / r;
        *v = 0.5 + ny * t / r;
    } else {
        *u = *v = 0.5;
    }
}

// uv mode 2: the lookup pulled toward the pixel's own position f (0..1 across the frame), the
// more the nearer the border, and kept off the texture's edges.
double TowardPosition(double c, double f)
{
    // The factor k is 1 in the middle of the frame and 0 at both borders. With c = 0.9 and f =
    // 0.25, k is 0.5 and the result 0.4 * 0.5 + 0.25 = 0.45.
    const double k = f <= 0.5 ? 2.0 * f : 2.0 * (1.0 - f);
    c = (c - 0.5) * k + f;
    if (c > 0.9999) c = 0.9999;
    if (c < 0.0001) c = 0.0001;
    return c;
}

}  // namespace

void KXNormalLookupUV(KXImage* uv, const KXImage* normals, int uvMode)
{
    if (!IsNormals(normals) || !uv || !uv->data || uv->channels != 4 || uv->pixelType != kKXPixelFloat ||
        !SameSize(uv, normals) || uv->width < 2 || uv->height < 2)
        return;
    // These divide the pixel position in uv mode 2; the 2 x 2 minimum above keeps them from being
    // zero.
    const double wm1 = uv->width - 1, hm1 = uv->height - 1;
    QNMP_ParallelRows(uv->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* n = normals->RowAs<const float>(y);
            float* out = uv->RowAs<float>(y);
            for (int x = 0; x < uv->width; ++x, n += 3, out += 4) {
                double u, v;
                NormalToUV(n[0], n[1], n[2], &u, &v);
                if (uvMode == 2) {
                    u = TowardPosition(u, x / wm1);
                    v = TowardPosition(v, y / hm1);
                }
                out[0] = (float)u;
                out[1] = (float)v;
                out[2] = 0.0f;  // not read by the lookup; written so that the hole fill spreads no garbage
                out[3] = 1.0f;
            }
        }
    });
}

void KXImage::WhitenMasked(const KXImage* mask)
{
    if (!IsColour(this) || !mask || !mask->data || mask->channels != 1 || mask->pixelType != kKXPixelU8 ||
        !SameSize(this, mask))
        return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Integer types use the maximum of their type, while a float image brings its own white
        // value, which need not be 1.0.
        T full;
        if constexpr (KXPixelTraits<T>::kIsFloat)
            full = maxValue;  // the image's white value
        else
            full = (T)KXPixelTraits<T>::kMax;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = RowAs<T>(y);
                const uint8_t* m = mask->Row(y);
                // The mask is a switch, not a weight: a byte of 1 whitens as fully as 255.
                for (int x = 0; x < width; ++x, p += 4)
                    if (m[x] != 0 && p[3] != (T)0) p[0] = p[1] = p[2] = full;
            }
        });
    });
}

int KXImage::NormalsFromNormalMap(const KXImage* source, int flags)
{
    if (!IsNormals(this) || !IsColour(source) || !SameSize(this, source)) return kKXErrInput;
    const bool signedZ = (flags & 0x40) != 0;
    try {
        KXWithPixelType(source->pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
                DecodeNormalRows<T>(this, source, signedZ, first, last);
            });
        });
    } catch (KXErr e) {
        // A KXErr from a band becomes the return value; rows decoded before it keep their new
        // normals.
        return e;
    }
    return 0;
}

void KXCompositeTextureByNormals(KXImage* dst, KXImage* normals, KXImage* texture, float amount, int lookupMode,
                                 int uvMode, KXImage* lookupImage, KXImage* matte)
{
    if (!IsColour(dst) || !IsNormals(normals) || !SameSize(dst, normals)) throw kKXErrInput;
    if (matte && (!IsColour(matte) || !SameSize(matte, dst))) throw kKXErrInput;
    // Comes after the checks, so a tiny image of the wrong kind still raises an error.
    if (normals->width < 2 || normals->height < 2) return;
    try {
        KXImagePtr uv = KXNewWorkImage(normals->width, normals->height, 4, kKXPixelFloat);
        KXNormalLookupUV(uv.get(), normals, uvMode);

        // Pixels without coverage (8-bit alpha at most 4) take their lookup from their surroundings.
        const KXImage* coverage = matte ? matte : dst;
        {
            // The scope frees the hole mask before the lookup image is allocated.
            KXImagePtr holes = KXNewWorkImage(coverage->width, coverage->height, 1, kKXPixelU8);
            CopyCHannelIntoCHannelScaled(holes.get(), 0, coverage, 3);
            holes->Invert();
            // After the inversion alpha 4 has become 251 and alpha 5 has become 250, so this
            // threshold parts empty pixels from covered ones.
            holes->ThresholdMask(251);
            // Must precede the lookup, which reads the filled positions.
            uv->FillHoles(holes.get(), nullptr);
        }

        KXImagePtr looked = KXNewWorkImage(dst->width, dst->height, 4, dst->pixelType);
        const unsigned char useMipMap = lookupMode == 1 ? 0 : 1;
        const float blur = lookupMode == 2 ? 0.33333f : 0.666f;
        KXUVMapAniso(looked.get(), uv.get(), texture, 1.0f, 0, 1, 0.0f, 0.0f, 0, 0, 1.0001f, 1.0001f, 0, 0, useMipMap,
                     blur, lookupImage);

        if (amount >= 1.0f) amount = 0.99999f;
        KXImage::CompositeOverAmountClamped(dst, 0, 0, looked.get(), 0, 0, looked->width - 1, looked->height - 1,
                                            amount);
    } catch (KXErr e) {
        // By now unwinding has released the work images, which are owned inside the try block.
        KXThrowIfError(e);
    }
}
