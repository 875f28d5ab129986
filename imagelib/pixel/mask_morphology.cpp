// Threshold dilations, feathered dilation, erosions and directional dilations of 8-bit masks,
// and the border replication for masks.
#include "imagelib/pixel/mask_morphology.h"
#include "imagelib/core/kxcopy.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "imagelib/core/kxnumeric.h"

#include "imagelib/pixel/mask_morph_shared.h"

namespace {

// A scratch mask of the mask's size for one pass or one call (throws KXErr 1 when it cannot be
// allocated).
struct Scratch {
    KXImage img;
    explicit Scratch(const KXImage* m) : img(1, m->width, m->height, 1, kKXPixelU8, m->bottomUp) {}
};

// A caller's scratch is usable when it matches the mask in size and layout.
bool Usable(const KXImage* mask, const KXImage* scratch)
{
    return scratch && !KXIncompatibleSizeChannelsDepth(mask, scratch);
}

// After a pass every border pixel takes the value of its nearest interior pixel.
void RefillBorder(KXImage* mask) { mask->ExtendRectEdges(1, 1, (float)(mask->width - 2), (float)(mask->height - 2), 1); }

// op(x, y, up, mid, down) over the interior, with the three scratch rows around row y.
template <class Op>
void ForInterior(KXImage* mask, const KXImage* scratch, int rowStep, Op&& op)
{
    for (int y = rowStep; y <= mask->height - 1 - rowStep; ++y) {
        uint8_t* d = mask->Row(y);
        const uint8_t* up = scratch->Row(y - rowStep);
        const uint8_t* mid = scratch->Row(y);
        const uint8_t* dn = scratch->Row(y + rowStep);
        for (int x = 1; x <= mask->width - 2; ++x) op(d[x], x, up, mid, dn);
    }
}

inline int Sum8(int x, const uint8_t* up, const uint8_t* mid, const uint8_t* dn)
{
    return up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + dn[x - 1] + dn[x] + dn[x + 1];
}

// True when a pixel changed.
bool GrowFrom(KXImage* mask, const KXImage* scratch, int threshold, int value)
{
    const uint8_t v = (uint8_t)(value & 0xFF);
    bool grew = false;
    ForInterior(mask, scratch, 1, [&](uint8_t& d, int x, const uint8_t* up, const uint8_t* mid, const uint8_t* dn) {
        if (d == 0 && Sum8(x, up, mid, dn) > threshold) {
            d = v;
            grew = grew || v != 0;
        }
    });
    return grew;
}

// KXMaskGrow, telling in *grew whether a pixel changed.
int Grow(KXImage* mask, int threshold, int value, bool* grew)
{
    *grew = false;
    if (!KXIsMask(mask)) return 0;
    Scratch s(mask);
    if (!s.img.data) return 1;
    KXCopySameLayout(&s.img, mask);
    *grew = GrowFrom(mask, &s.img, threshold, value);
    return 0;
}

// The limit of erosion pass k: fewer than k + 1 full neighbours clears a pixel.
inline int64_t ErodeLimit(int k) { return 254 + 255 * (int64_t)k; }

// From pass 8 on the limit (254 + 255 * 8) exceeds the largest sum of eight neighbours (8 * 255):
// pass 8 clears every set pixel it looks at, and each pass after it finds them all clear. So
// passes past the first nine change nothing, however many are asked for.
const int kErodePassesThatChange = 9;

}  // namespace

int KXMaskGrow(KXImage* mask, int threshold, int value)
{
    bool grew;
    return Grow(mask, threshold, value, &grew);
}

int KXMaskGrowScratch(KXImage* mask, KXImage* scratch, int threshold, int value)
{
    if (!KXIsMask(mask)) return 0;
    if (!Usable(mask, scratch)) return KXMaskGrow(mask, threshold, value);
    KXCopySameLayout(scratch, mask);
    GrowFrom(mask, scratch, threshold, value);
    return 0;
}

int KXImage::DilateMask(int n)
{
    // A pass is a function of the mask alone, so once one changes nothing neither does any
    // later one, and the remaining passes of a huge count are skipped. After the first pass the
    // border already holds the refill of the interior: a later pass that grows no pixel leaves
    // the interior, and so the refilled border, as it found them. (The first pass's refill may
    // still change the border, which the next pass then reads.)
    if (!KXIsMask(this)) return 0;
    for (int i = 0; i < n; ++i) {
        bool grew;
        const int r = Grow(this, 254, 255, &grew);
        if (r != 0) return r;
        RefillBorder(this);
        if (i > 0 && !grew) break;
    }
    return 0;
}

int KXImage::DilateMaskFeathered(int n)
{
    // Each ring gets half the value of the one inside it, and needs half its neighbour sum.
    int threshold = 254, value = 128;
    for (int k = 0; k < std::min(n, 7); ++k) {
        const int r = KXMaskGrow(this, threshold, value);
        if (r != 0) return r;
        if (KXIsMask(this)) RefillBorder(this);
        threshold = KXTruncInt32(threshold * 0.5 + 0.5);
        value = KXTruncInt32(value * 0.5 + 0.5);
    }
    return 0;
}

int KXFieldMaskErode(KXImage* mask, int passes)
{
    if (!KXIsMask(mask)) return 0;
    for (int k = 0; k < std::min(passes, kErodePassesThatChange); ++k) {
        Scratch s(mask);
        if (!s.img.data) return 1;
        KXCopyImage(&s.img, mask);
        const int64_t L = ErodeLimit(k);
        ForInterior(mask, &s.img, 2, [&](uint8_t& d, int x, const uint8_t* up, const uint8_t* mid, const uint8_t* dn) {
            const int sum = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + dn[x - 1] + dn[x] + dn[x + 1];
            if (d != 0 && sum < L) d = 0;
        });
    }
    return 0;
}

void KXMaskErode(KXImage* mask, KXImage* scratch, int passes)
{
    if (!KXIsMask(mask) || passes <= 0) return;
    // The mask holds the input: the scratch first takes a copy of it.
    std::unique_ptr<KXImage> own;
    if (!Usable(mask, scratch)) {
        own.reset(QN_NEW KXImage(1, mask->width, mask->height, 1, kKXPixelU8, mask->bottomUp));
        scratch = own.get();
    }
    KXCopyImage(scratch, mask);
    for (int k = 0; k < std::min(passes, kErodePassesThatChange); ++k) {
        const int64_t L = ErodeLimit(k);
        ForInterior(mask, scratch, 1, [&](uint8_t& d, int x, const uint8_t* up, const uint8_t* mid, const uint8_t* dn) {
            if (d != 0 && Sum8(x, up, mid, dn) < L) d = 0;
        });
        RefillBorder(mask);
        KXCopyImage(scratch, mask);
    }
}

int KXMaskDilateVertical(KXImage* mask)
{
    if (!KXIsMask(mask)) return 0;
    Scratch s(mask);
    if (!s.img.data) return 1;
    KXCopySameLayout(&s.img, mask);
    for (int y = 1; y <= mask->height - 2; ++y) {
        uint8_t* d = mask->Row(y);
        const uint8_t* up = s.img.Row(y - 1);
        const uint8_t* dn = s.img.Row(y + 1);
        for (int x = 0; x < mask->width; ++x)
            if (up[x] == 255 || dn[x] == 255) d[x] = 255;
    }
    return 0;
}

void KXMaskDilateDirectional(KXImage* mask, KXImage* scratch, int passes, int direction)
{
    if (!KXIsMask(mask) || passes <= 0 || direction < 1 || direction > 5) return;
    if (scratch && !Usable(mask, scratch)) scratch = nullptr;  // one of another size is not read
    int x0 = 0, y0 = 0, x1 = mask->width - 1, y1 = mask->height - 1;
    for (int p = 0; p < passes; ++p) {
        if (direction != 2) x1 -= 1;
        if (direction != 1) y1 -= 1;
        if (direction == 5) {
            KXMaskGrowScratch(mask, scratch, 254, 255);
        } else if (scratch) {
            KXCopyImage(scratch, mask);
            ForInterior(mask, scratch, 1,
                        [&](uint8_t& d, int x, const uint8_t* up, const uint8_t* mid, const uint8_t* dn) {
                            if (d != 0) return;
                            int sum = 0;
                            if (direction == 1) sum = mid[x - 1] + mid[x + 1];
                            if (direction == 2) sum = up[x] + dn[x];
                            if (direction == 3) sum = mid[x - 1] + mid[x + 1] + up[x] + dn[x];
                            if (direction == 4) sum = up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1];
                            if (sum > 254) d = 255;
                        });
        }
        if (direction != 2) x0 = 1;
        if (direction != 1) y0 = 1;
        mask->ExtendRectEdges((float)x0, (float)y0, (float)x1, (float)y1, 1);
    }
}

int KXMaskAdjust(KXImage* mask, int erodePasses, int grow, int featherSteps)
{
    if (!KXIsMask(mask)) return 0;
    int r = KXFieldMaskErode(mask, erodePasses);
    if (r != 0) return r;
    if (grow >= 0) {
        r = mask->DilateMask(grow);
        if (r != 0) return r;
        return mask->DilateMaskFeathered(featherSteps);
    }
    // Shrinking dilates the inverted mask. The mask is inverted back on every way out, so a
    // failure leaves the passes done so far in place without turning the mask inside out.
    mask->InvertMask();
    try {
        r = mask->DilateMask(grow == INT_MIN ? INT_MAX : -grow);
        if (r == 0) r = mask->DilateMaskFeathered(featherSteps);
    } catch (KXErr) {
        mask->InvertMask();
        throw;
    }
    mask->InvertMask();
    return r;
}

void KXImage::ExtendMaskEdges(int columns, int rows)
{
    // The source row and column of each band must exist.
    if (!data || columns < 0 || rows < 0 || columns >= width || rows >= height) return;
    const std::size_t rowLen = PixelBytesPerRow();
    const int bpp = bytesPerPixel;
    for (int y = 0; y < rows; ++y) std::memcpy(Row(y), Row(rows), rowLen);
    for (int y = rows; y <= height - rows - 1; ++y) {
        uint8_t* p = Row(y);
        for (int x = 0; x < columns; ++x) std::memcpy(p + (ptrdiff_t)x * bpp, p + (ptrdiff_t)columns * bpp, bpp);
        const int right = width - columns - 1;
        for (int x = width - columns; x < width; ++x) std::memcpy(p + (ptrdiff_t)x * bpp, p + (ptrdiff_t)right * bpp, bpp);
    }
    for (int y = height - rows; y < height; ++y) std::memcpy(Row(y), Row(height - rows - 1), rowLen);
}
