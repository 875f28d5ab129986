// The homography toolkit: determinants, the quad-to-quad fit, inversion, products and the
// elementary transforms.
#include "imagelib/projective/kxhomography.h"

#include <cmath>
#include <cstdio>

// FromQuads uses this as its test for corners on one line, and FromBasis as both numerator and
// denominator of its ratios. Swapping two indices flips the sign, so their order matters there:
// (0,0), (4,0), (4,2) gives 8, and the reverse order -8.
float KXHomographyPair::PointsDeterminant(const KXPoint3* points, int i, int j, int k) const
{
    const KXPoint3& r = points[i];
    const KXPoint3& p = points[j];
    const KXPoint3& q = points[k];
    const double d = (double)r.x * ((double)p.y * q.w - (double)p.w * q.y) -
                     (double)r.y * ((double)p.x * q.w - (double)p.w * q.x) +
                     (double)r.w * ((double)p.x * q.y - (double)p.y * q.x);
    return (float)d;
}

void KXHomographyPair::FromBasis(const KXPoint3* quad, KXMatrix3* out) const
{
    // lambda0 P0 + lambda1 P1 + lambda2 P2 = P3 by Cramer's rule, each value held as a float.
    const float d = PointsDeterminant(quad, 0, 1, 2);
    // Each numerator puts corner 3 in the slot of the corner being weighted. The unit square
    // (0,0), (1,0), (1,1), (0,1) gives 1, -1, 1, and P0 - P1 + P2 is indeed P3.
    const float lambda[3] = {PointsDeterminant(quad, 3, 1, 2) / d, PointsDeterminant(quad, 0, 3, 2) / d,
                             PointsDeterminant(quad, 0, 1, 3) / d};
    for (int i = 0; i < 3; ++i) {
        out->m[3 * i + 0] = lambda[i] * quad[i].x;
        out->m[3 * i + 1] = lambda[i] * quad[i].y;
        out->m[3 * i + 2] = lambda[i] * quad[i].w;
    }
}

void KXHomographyPair::Invert(const KXMatrix3* in, KXMatrix3* out) const
{
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = in->m[i];  // all read before out (which may be in) is written
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c3 = m[3] * m[8] - m[5] * m[6];
    const double c6 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 - m[1] * c3 + m[2] * c6;
    // The out matrix stays untouched here, so FromQuads presets it to the identity.
    if (det == 0.0) return;
    out->m[0] = (float)(c0 / det);
    out->m[3] = (float)(-c3 / det);
    out->m[6] = (float)(c6 / det);
    out->m[1] = (float)(-(m[1] * m[8] - m[2] * m[7]) / det);
    out->m[4] = (float)((m[0] * m[8] - m[2] * m[6]) / det);
    out->m[7] = (float)(-(m[0] * m[7] - m[1] * m[6]) / det);
    out->m[2] = (float)((m[1] * m[5] - m[2] * m[4]) / det);
    out->m[5] = (float)(-(m[0] * m[5] - m[2] * m[3]) / det);
    out->m[8] = (float)((m[0] * m[4] - m[1] * m[3]) / det);
}

void KXHomographyPair::Multiply(const KXMatrix3* a, const KXMatrix3* b, KXMatrix3* out) const
{
    // The product is built in a local because Translate and Rotate pass the same matrix as input
    // and output.
    KXMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += (double)a->m[3 * i + k] * b->m[3 * k + j];
            r.m[3 * i + j] = (float)sum;
        }
    *out = r;
}

void KXHomographyPair::Normalize(KXMatrix3* m) const
{
    const float s = m->m[8];
    // With m8 at 0 the origin maps to infinity, yet the matrix is still a usable homography.
    // Dividing by a common factor never moves a mapped point, since it cancels in X / W and Y / W.
    if (s == 0.0f || !std::isfinite(s)) return;
    const double off = (double)s - 1.0;
    if (!(off > 0.0001 || off < -0.0001)) return;
    for (int i = 0; i < 8; ++i) m->m[i] /= s;
    m->m[8] = 1.0f;
}

bool KXHomographyPair::FromQuads(const KXPoint3* from, const KXPoint3* to, KXMatrix3* out) const
{
    // All four triples matter: FromBasis divides by the first, and a zero in any other makes one
    // weight 0, which leaves a zero row and a singular basis.
    static const int kTriples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    const KXPoint3* quads[2] = {from, to};
    for (const KXPoint3* quad : quads)
        for (const auto& t : kTriples)
            if (PointsDeterminant(quad, t[0], t[1], t[2]) == 0.0f) {
                std::fputs("3 points in line\n", stderr);
                return false;
            }
    KXMatrix3 toBasis, fromBasis, inverse;
    FromBasis(to, &toBasis);
    FromBasis(from, &fromBasis);
    // A determinant that underflows to 0 leaves the identity rather than an unset matrix.
    Identity(&inverse);
    Invert(&fromBasis, &inverse);
    // Points are row vectors, so the left factor acts first: from-corner to basis vector, then
    // basis vector to to-corner.
    Multiply(&inverse, &toBasis, out);
    Normalize(out);
    return true;
}

void KXHomographyPair::Identity(KXMatrix3* m) const
{
    for (int i = 0; i < 9; ++i) m->m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void KXHomographyPair::Scale(KXMatrix3* m, float sx, float sy) const
{
    // Columns 0 and 1 include m6 and m7, so earlier translations are scaled too: m6 = 10 with sx =
    // 2 becomes 20. Scaling about a centre therefore needs a Translate before and after.
    for (int row = 0; row < 3; ++row) {
        m->m[3 * row + 0] *= sx;
        m->m[3 * row + 1] *= sy;
    }
}

void KXHomographyPair::Translate(KXMatrix3* m, float tx, float ty) const
{
    KXMatrix3 t;
    Identity(&t);
    t.m[6] = tx;
    t.m[7] = ty;
    // The full product also adds tx times the W column to the X column, so the shift is still
    // exactly tx after the division by W.
    Multiply(m, &t, m);
}

void KXHomographyPair::Rotate(KXMatrix3* m, float degrees) const
{
    const float a = (float)((double)degrees / 180.0 * 3.141592653589793);
    const float c = std::cos(a), s = std::sin(a);
    KXMatrix3 r;
    Identity(&r);
    r.m[0] = c;
    r.m[1] = s;
    r.m[3] = -s;
    r.m[4] = c;
    Multiply(m, &r, m);
}

// Corners run around the rectangle and must match the other quad's order, as FromQuads pairs them
// by index. y0 may exceed y1, which flips the rectangle vertically.
void KXHomographyPair::QuadFromRect(KXPoint3* out, float x0, float x1, float y0, float y1) const
{
    out[0] = {x0, y0, 1.0f};
    out[1] = {x1, y0, 1.0f};
    out[2] = {x1, y1, 1.0f};
    out[3] = {x0, y1, 1.0f};
}

void KXHomographyPair::Apply(const KXMatrix3* m, float* x, float* y) const
{
    // Both results are computed before either coordinate is overwritten, because each depends on
    // the old x and y.
    double X, Y;
    KXMapPoint(*m, *x, *y, &X, &Y);
    *x = (float)X;
    *y = (float)Y;
}

void KXMatrix3Apply4(const KXMatrix3* m, float* x0, float* x1, float* x2, float* x3, float* y0, float* y1, float* y2,
                     float* y3)
{
    const KXHomographyPair pair{};
    pair.Apply(m, x0, y0);
    pair.Apply(m, x1, y1);
    pair.Apply(m, x2, y2);
    pair.Apply(m, x3, y3);
}
