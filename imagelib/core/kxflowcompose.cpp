// Concatenation and scaling of flows. The result of a concatenation is
// this(p) + other(p + this(p)), the other flow sampled bilinearly at the target position; float
// flows of different sizes meet through the corner-aligned ratios of their grids.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxflowimage.h"
#include "imagelib/core/qnmp.h"

namespace {

const char kCantAdd[] = "can't add two flows together\n";

// Bilinear sample of a 2-channel float flow of at least 2 x 2 pixels at (X, Y), X and Y >= 0.
void SampleFloatFlow(const KXImage* f, float X, float Y, long double out[2])
{
    const KXCell<long double> cx = KXCellAt<KXCellTrusted, long double>(X, f->width);
    const KXCell<long double> cy = KXCellAt<KXCellTrusted, long double>(Y, f->height);
    const int ix = cx.i0, iy = cy.i0;
    const long double fx = cx.f, fy = cy.f;
    const float* p = reinterpret_cast<const float*>(f->PixelAddress(ix, iy));
    const float* q = reinterpret_cast<const float*>(f->PixelAddress(ix, iy + 1));
    const int s = f->channels;
    for (int k = 0; k < 2; ++k) {
        const long double top = p[k] + fx * ((long double)p[s + k] - p[k]);
        const long double bottom = q[k] + fx * ((long double)q[s + k] - q[k]);
        out[k] = top + fy * (bottom - top);
    }
}

// The ratios carrying positions of this flow's grid into the other's.
struct Ratios {
    float rx, ry;
};
Ratios GridRatios(const KXImage* a, const KXImage* b)
{
    return {(float)(b->width - 1) / (float)(a->width - 1), (float)(b->height - 1) / (float)(a->height - 1)};
}

// Float flows: every pixel whose target passes `target(px, py)` (which may move it) gets the
// other flow's vector there added.
template <class Target>
void ComposeFloat(KXImage* self, const KXImage* other, Target target)
{
    const Ratios r = GridRatios(self, other);
    QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = self->RowAs<float>(y);
            for (int x = 0; x < self->width; ++x, v += self->channels) {
                float px = (float)((long double)v[0] + x), py = (float)((long double)v[1] + y);
                if (!target(px, py)) continue;
                long double o[2];
                SampleFloatFlow(other, (float)((long double)px * r.rx), (float)((long double)py * r.ry), o);
                v[0] = (float)(v[0] + o[0] / r.rx);
                v[1] = (float)(v[1] + o[1] / r.ry);
            }
        }
    });
}

bool AtLeast2x2(const KXImage* f) { return f->width >= 2 && f->height >= 2 && f->data; }

}  // namespace

void KXImage::ComposeFlow(const KXImage* other)
{
    if (!other || channels != 2 || other->channels != 2 || pixelType != other->pixelType ||
        (pixelType != kKXPixelU16 && pixelType != kKXPixelFloat)) {
        fputs(kCantAdd, stderr);
        return;
    }
    // Sampling needs two pixels per axis in both flows (the ratios divide by size - 1).
    if (!AtLeast2x2(this) || !AtLeast2x2(other)) return;
    const int w = width, h = height;
    if (pixelType == kKXPixelFloat) {
        ComposeFloat(this, other, [w, h](float px, float py) { return px >= 0 && px < w && py >= 0 && py < h; });
        return;
    }
    const int d = std::max(width, height);
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(PixelAddress(x, y));
                float vx = KXShortFlowDecode(p[0], d), vy = KXShortFlowDecode(p[1], d);
                const float tx = (float)((long double)x + vx), ty = (float)((long double)y + vy);
                if (tx >= 0 && tx < width && ty >= 0 && ty < height) {
                    float ox, oy;
                    other->SampleFlow(tx, ty, &ox, &oy, d);
                    vx = (float)((long double)vx + ox);
                    vy = (float)((long double)vy + oy);
                }
                SetFlowVector(x, y, vx, vy, d);
            }
    });
}

void KXImage::ComposeFlowClamped(const KXImage* other)
{
    if (!other || channels != 2 || other->channels != 2 || pixelType != kKXPixelFloat ||
        other->pixelType != kKXPixelFloat) {
        fputs(kCantAdd, stderr);
        return;
    }
    if (!AtLeast2x2(this) || !AtLeast2x2(other)) return;
    const float w = (float)width, h = (float)height;
    ComposeFloat(this, other, [w, h](float& px, float& py) {
        if (std::isnan(px) || std::isnan(py)) return false;  // a NaN vector stays as it is
        px = px < 0 ? 0 : px > w ? w : px;
        py = py < 0 ? 0 : py > h ? h : py;
        return true;
    });
}

void KXImage::ScaleFlow(float sx, float sy)
{
    if (pixelType != kKXPixelFloat || channels != 2 || !data) return;
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = RowAs<float>(y);
            for (int x = 0; x < width; ++x, v += 2) {
                v[0] *= sx;
                v[1] *= sy;
            }
        }
    });
}
