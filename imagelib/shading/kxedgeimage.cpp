// The edge mask of a normals image: 255 where the size of the normals' gradients reaches a
// threshold at a valid pixel, 0 elsewhere.
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/shading/kxnormalgradient.h"
#include "imagelib/shading/kxshading.h"

namespace {

const char kEdgeArgumentMessage[] = "bad args for CalcEdgeImage\n";

// The size of the gradient of normals channel c at (x, y).
template <class V>
float ChannelGradient(const KXImage* normals, const KXImage* validity, int c, int x, int y)
{
    float dx, dy;
    KXNormalGradient<V>(&dx, &dy, c, normals, validity, x, y, normals->width - 1, normals->height - 1);
    return std::sqrt(dx * dx + dy * dy);
}

template <class V>
void EdgeRows(KXImage* edge, const KXImage* normals, const KXImage* validity, float t, int first, int last)
{
    const float half = 0.5f * validity->maxValue;
    for (int y = first; y <= last; ++y) {
        uint8_t* e = edge->RowAs<uint8_t>(y);
        for (int x = 0; x < edge->width; ++x) {
            if ((float)KXReadComponent<V>(validity, x, y, 3) < half) {
                e[x] = 0;
                continue;
            }
            const float g0 = ChannelGradient<V>(normals, validity, 0, x, y);
            const float g1 = ChannelGradient<V>(normals, validity, 1, x, y);
            const float g2 = ChannelGradient<V>(normals, validity, 2, x, y);
            e[x] = std::sqrt(g0 * g0 + g1 * g1 + g2 * g2) < t ? 0 : 255;
        }
    }
}

bool EdgeArgsFit(const KXImage* edge, const KXImage* normals, const KXImage* validity)
{
    if (KXIncompatibleSize(edge, normals)) return false;
    if (normals->pixelType != kKXPixelFloat || normals->channels != 3) return false;
    if (edge->channels != 1 || edge->pixelType != kKXPixelU8) return false;
    // The differences read the neighbour at index 1 and the validity's channel 3 at every pixel.
    if (normals->width < 2 || normals->height < 2) return false;
    return validity && validity->data && validity->channels >= 4 && validity->width >= normals->width &&
           validity->height >= normals->height;
}

}  // namespace

void CalcEdgeImage(KXImage* edge, const KXImage* normals, const KXImage* validity, float threshold)
{
    if (!EdgeArgsFit(edge, normals, validity)) {
        std::fputs(kEdgeArgumentMessage, stderr);
        return;
    }
    KXImage::Clear(edge);
    const float t = 2.0f * threshold;
    QNMP_ParallelRows(edge->height, [&](int, bool, int first, int last) {
        KXWithPixelType(validity->pixelType, [&](auto tag) {
            EdgeRows<typename decltype(tag)::type>(edge, normals, validity, t, first, last);
        });
    });
}
