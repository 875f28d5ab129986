#pragma once
// Projective transforms of the plane: 3x3 matrices (homographies) on homogeneous points, the
// matrix that maps one quadrilateral onto another, composition with translation, scaling and
// rotation, and the per-pixel fields built from them (displacements and uv maps).
//
// A matrix holds m0..m8 row by row and maps the row vector (x, y, 1) from the left:
//   X = x m0 + y m3 + m6,  Y = x m1 + y m4 + m7,  W = x m2 + y m5 + m8,  point = (X / W, Y / W)
// so m6, m7 translate, m2, m5 are the perspective terms, and A x B maps first by A, then by B.
// Results are stored as floats; the arithmetic in between is carried out in double.
#include "imagelib/core/kximage.h"

struct KXPoint3 {
    float x, y, w;
};

struct KXMatrix3 {
    float m[9];
};

// The one point mapping of the whole folder: (x, y) through m, divided by W, in double.
inline void KXMapPoint(const KXMatrix3& h, double x, double y, double* outX, double* outY)
{
    const float* m = h.m;
    const double w = x * m[2] + y * m[5] + m[8];
    *outX = (x * m[0] + y * m[3] + m[6]) / w;
    *outY = (x * m[1] + y * m[4] + m[7]) / w;
}

// The toolkit. Its operations work on the matrices and points passed to them and never touch the
// instance's own two matrices, which carry the matrices of a field builder to its row bands.
class KXHomographyPair
{
public:
    // Determinant of the 3x3 matrix whose rows are points i, j and k (x, y, w). For w = 1 twice
    // the signed area of the triangle, exactly 0 for three points on one line.
    float PointsDeterminant(const KXPoint3* points, int i, int j, int k) const;
    // out := the matrix mapping (1,0,0), (0,1,0), (0,0,1) and (1,1,1) onto corners 0..3 of the
    // quad, up to a common factor. Corners 0, 1, 2 must not lie on one line (not tested).
    void FromBasis(const KXPoint3* quad, KXMatrix3* out) const;
    // out := inverse of m; out is left as it was when the determinant is exactly 0. out may be m.
    void Invert(const KXMatrix3* m, KXMatrix3* out) const;
    // out := a x b. out may be a or b.
    void Multiply(const KXMatrix3* a, const KXMatrix3* b, KXMatrix3* out) const;
    // Divides m0..m7 by m8 and sets m8 to 1, unless m8 is within 0.0001 of 1 already, or is 0 or
    // not finite (nothing could be divided by it).
    void Normalize(KXMatrix3* m) const;
    // out := the homography mapping corner n of `from` onto corner n of `to` (n = 0..3), with
    // m8 = 1. When three corners of either quad lie on one line it writes "3 points in line" on
    // standard error once, leaves out as it was and answers false; true when out was written.
    bool FromQuads(const KXPoint3* from, const KXPoint3* to, KXMatrix3* out) const;
    void Identity(KXMatrix3* m) const;
    // m := m x diag(sx, sy, 1): the mapped point is scaled after the old mapping.
    void Scale(KXMatrix3* m, float sx, float sy) const;
    // m := m x T(tx, ty): the mapped point is moved after the old mapping.
    void Translate(KXMatrix3* m, float tx, float ty) const;
    // m := m x R(degrees), about the origin, after the old mapping; (1, 0) turns toward (0, 1).
    void Rotate(KXMatrix3* m, float degrees) const;
    // out := (x0, y0), (x1, y0), (x1, y1), (x0, y1), w = 1.
    void QuadFromRect(KXPoint3* out, float x0, float x1, float y0, float y1) const;
    // Maps one point in place.
    void Apply(const KXMatrix3* m, float* x, float* y) const;

    // Field builders on the calling thread. A displacement field is 2-channel float (x, y in
    // pixels), a uv map 4-channel float; images of another layout are left alone.
    // field(x, y) := H(x, y) - (x, y)
    void SetDisplacementSerial(KXImage* field, const KXMatrix3* h) const;
    // field(x, y) := (x, y) - B(A(x, y))
    void SetComposedDisplacement(KXImage* field, const KXMatrix3* a, const KXMatrix3* b) const;
    // The uv map of the positions p = (x, y) - amount (H(x, y) - (x, y)) (amount -1: H(x, y)):
    // u = p.x / (width - 1), v = p.y / (height - 1), clamped into 0..1, with channels 2 and 3
    // 1.0 inside the image (borders included) and 0.0 outside. Images below 2 x 2 are left alone.
    void SetUVMap(KXImage* uv, const KXMatrix3* h, float amount) const;

    KXMatrix3 first;
    KXMatrix3 second;
};

// Maps four points in place: (x0, y0) .. (x3, y3).
void KXMatrix3Apply4(const KXMatrix3* m, float* x0, float* x1, float* x2, float* x3, float* y0, float* y1, float* y2,
                     float* y3);
