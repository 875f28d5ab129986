// Turning every vector of a float field by one angle, into unit vectors.
#include <cmath>

#include "imagelib/core/qnmp.h"
#include "imagelib/smear/kxsmear.h"

namespace
{

// Components within 0.0001 of 0, 1 or -1 become exactly that.
inline void Snap(float& x, float& y)
{
    // Removes the rounding residue of the float sine and cosine: a quarter turn gives a cosine of
    // about -0.00000004, which becomes 0.
    for (float target : {0.0f, 1.0f, -1.0f}) {
        if (std::fabs((double)x - target) < 0.0001) x = target;
        if (std::fabs((double)y - target) < 0.0001) y = target;
    }
}

}  // namespace

void RotateVectorField(KXImage* field, float angle)
{
    // Only an exact 0 keeps the vector lengths; 360 still makes every vector a unit vector.
    if (angle == 0.0f) return;
    if (!field || !field->data || field->channels != 2 || field->pixelType != kKXPixelFloat) return;
    const float turn = (float)((double)angle * 3.14159265359 / 180.0);
    QNMP_ParallelRows(field->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = field->RowAs<float>(y);
            for (int x = 0; x < field->width; ++x, v += 2) {
                // The length is dropped here, as only the angle is kept. With a turn of 90
                // degrees, (0, 2) goes from pi / 2 to pi and becomes (-1, 0); a (0, 0) vector
                // counts as angle 0 and becomes (0, 1).
                const float a = (float)std::atan2((double)v[1], (double)v[0]) + turn;
                float cx = std::cos(a), cy = std::sin(a);
                Snap(cx, cy);
                v[0] = cx;
                v[1] = cy;
            }
        }
    });
}
