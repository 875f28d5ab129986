// Grid patterns drawn into 8-bit masks: full lines, dots at the crossings, and lines whose
// vertical strokes are two pixels wide.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

namespace {

// One axis of a grid: spacing and offset truncated to integers. A spacing that truncates to 0
// (or is not a number) describes no lines at all on its axis instead of dividing by zero.
struct GridAxis {
    int64_t spacing;
    int64_t offset;
    GridAxis(float s, float o) : spacing(KXTruncInt32(s)), offset(KXTruncInt32(o))
    {
        if (spacing == INT32_MIN) spacing = 0;
    }
    // The remainder carries the sign of the dividend; only a remainder of 0 is on the grid.
    bool On(int i) const { return spacing != 0 && ((int64_t)i + offset) % spacing == 0; }
};

}  // namespace

void KXImage::DrawGridLines(float sx, float sy, float ox, float oy)
{
    if (!data) return;
    const GridAxis gx(sx, ox), gy(sy, oy);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = Row(y);
        const bool fullRow = gy.On(y);
        for (int x = 0; x < width; ++x) p[x] = (fullRow || gx.On(x)) ? 255 : 0;
    }
}

void KXImage::DrawGridDots(float sx, float sy, float ox, float oy)
{
    if (!data) return;
    const GridAxis gx(sx, ox), gy(sy, oy);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = Row(y);
        const bool onRow = gy.On(y);
        for (int x = 0; x < width; ++x) p[x] = (onRow && gx.On(x)) ? 255 : 0;
    }
}

void KXImage::DrawGridLinesWide(float sx, float sy, float ox, float oy)
{
    if (!data) return;
    const GridAxis gx(sx, ox), gy(sy, oy);
    // The last column keeps its value; a vertical line also sets the column to its left.
    for (int y = 0; y < height; ++y) {
        uint8_t* p = Row(y);
        const bool fullRow = gy.On(y);
        for (int x = 0; x < width - 1; ++x) {
            if (fullRow) {
                p[x] = 255;
            } else if (gx.On(x)) {
                p[x] = 255;
                if (x > 0) p[x - 1] = 255;
            } else {
                p[x] = 0;
            }
        }
    }
}
