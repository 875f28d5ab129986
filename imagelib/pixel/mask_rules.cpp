// The rule-driven 3 x 3 grow of 8-bit masks and its repeating driver.
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/pixel/mask_morphology.h"
#include "imagelib/pixel/mask_morph_shared.h"

namespace {

// The 3 x 3 neighbourhood as set/clear flags.
struct Hood {
    // GrowMaskByRule fills these by position, so their order must match its initializer; with all
    // of them bool, a swap would compile unnoticed.
    bool c, n, s, w, e, nw, ne, sw, se;
    // The centre is not counted, so the result runs from 0 to 8.
    int Count() const { return n + s + w + e + nw + ne + sw + se; }
};

// Decides whether a pixel that is clear in the destination gets set. The flags describe the source
// mask, so c can be true when the two masks differ. An unknown rule holds nowhere.
bool RuleHolds(int rule, const Hood& h)
{
    switch (rule) {
    case 0: return !h.c;
    case 1: return h.Count() > 0;
    case 2: return h.n || h.s || h.w || h.e;
    case 3: return h.nw || h.ne || h.sw || h.se;
    case 4: return h.Count() >= 2;
    case 5: return h.n + h.s + h.w + h.e >= 2;
    case 6: return h.nw + h.ne + h.sw + h.se >= 2;
    case 7:
        // Two side neighbours that meet at a corner are set while the corner pixel between them is
        // clear.
        return (h.w && h.s && !h.sw) || (h.s && h.e && !h.se) || (h.e && h.n && !h.ne) || (h.n && h.w && !h.nw);
    // Also holds with no neighbour set at all, so it fills empty areas.
    case 8: return h.Count() <= 2;
    case 9: return h.Count() >= 4;
    case 10: return h.n && h.s && h.w && h.e;
    case 11: return h.nw && h.ne && h.sw && h.se;
    case 12: return h.Count() >= 3;
    case 13: return h.e && h.s && h.se;
    case 14: return h.n && h.e && h.ne;
    case 15: return h.n && h.w && h.nw;
    case 16: return h.w && h.s && h.sw;
    // Any one of the four corner blocks, two sides and the corner between them, is completely set.
    case 17: return RuleHolds(13, h) || RuleHolds(14, h) || RuleHolds(15, h) || RuleHolds(16, h);
    case 18: return h.Count() >= 5;
    case 19: return h.Count() >= 6;
    case 20: return h.Count() >= 7;
    case 21: return h.Count() == 8;
    // Rules 22 to 24 need the centre set in the source, yet are asked only for pixels clear in the
    // destination. They can set something only where the two masks differ, and nothing when a mask
    // is its own source.
    case 22: return h.c && h.n && h.s;
    case 23: return h.c && h.w && h.e;
    case 24: return RuleHolds(22, h) || RuleHolds(23, h);
    default: return false;
    }
}

void Copy(KXImage* dst, KXImage* src) { KXCopyImage(dst, src); }

}  // namespace

void KXImage::GrowMaskByRule(const KXImage* src, int rule)
{
    // Rules look at a full 3 x 3 neighbourhood: both masks must be of one size, at least 3 x 3.
    if (!KXIsMask(this) || !KXIsMask(src) || KXIncompatibleSize(this, src) || width < 3 || height < 3) return;
    // Rows from 1 upward, columns from 1 upward, reading src directly: when src is this image a
    // pixel sees the pixels set before it in the same pass.
    for (int y = 1; y <= height - 2; ++y) {
        uint8_t* d = Row(y);
        const uint8_t* up = src->Row(y - 1);
        const uint8_t* mid = src->Row(y);
        const uint8_t* dn = src->Row(y + 1);
        for (int x = 1; x <= width - 2; ++x) {
            // A set pixel is never cleared here, so the destination's earlier content adds to the
            // result.
            if (d[x] != 0) continue;
            const Hood h{mid[x] != 0,    up[x] != 0,     dn[x] != 0,     mid[x - 1] != 0, mid[x + 1] != 0,
                         up[x - 1] != 0, up[x + 1] != 0, dn[x - 1] != 0, dn[x + 1] != 0};
            if (RuleHolds(rule, h)) d[x] = 255;
        }
    }
    // The side columns come first, so that the row copies below carry finished corners: each
    // corner ends up with its nearest interior pixel. Earlier border values are overwritten, set
    // or not.
    for (int y = 1; y <= height - 2; ++y) {
        uint8_t* d = Row(y);
        d[0] = d[1];
        d[width - 1] = d[width - 2];
    }
    // KXIsMask has ensured one byte per pixel, so width bytes make a whole row.
    std::memcpy(Row(0), Row(1), (std::size_t)width);
    std::memcpy(Row(height - 1), Row(height - 2), (std::size_t)width);
}

// Both masks are working storage: each grow reads b and adds to a, and b is overwritten between
// grows. A count of 0 leaves both untouched.
void KXMorphMask(KXImage* a, KXImage* b, int count, int rule, int kind)
{
    if (KXIncompatibleSizeFormat(a, b) || count == 0) return;
    auto grow = [&] { a->GrowMaskByRule(b, rule); };
    switch (kind) {
    case 0:
        if (count == 1) {
            grow();
        } else if (count > 1) {
            for (int i = 0; i < count; ++i) {
                grow();
                // The next grow reads b, so without this copy every round would look at the first
                // input again and the mask would not spread further.
                Copy(b, a);
            }
            Copy(a, b);
        } else {
            // Reached for a negative count only: no grow, a just takes over b.
            Copy(a, b);
        }
        break;
    // Closing-like sequences: grows alternated with inversions of the masks.
    case 1:
        if (count == 1) {
            grow();
            a->InvertMask();
            Copy(b, a);
            grow();
            b->InvertMask();
        } else if (count > 1) {
            for (int i = 0; i < count; ++i) {
                grow();
                // Setting pixels in the inverse clears them in the mask, so the second grow
                // shrinks by the same rule. The copy gives both masks the same inverse first.
                a->InvertMask();
                Copy(b, a);
                grow();
                Copy(b, a);
                b->InvertMask();
            }
            // After the loop a holds the inverse of b, so b is the one to hand back.
            Copy(a, b);
        }
        break;
    case 2:
        if (count == 1) {
            grow();
            a->InvertMask();
            Copy(b, a);
            grow();
            Copy(b, a);
            b->InvertMask();
        } else if (count > 1) {
            // All the grows run before the first inversion, each from the result of the previous
            // one, whereas kind 1 inverts within every round.
            for (int i = 0; i < count; ++i) {
                grow();
                Copy(b, a);
            }
            b->InvertMask();
            for (int i = 0; i < count; ++i) {
                grow();
                Copy(b, a);
            }
            b->InvertMask();
            Copy(a, b);
        }
        break;
    default: break;
    }
}
