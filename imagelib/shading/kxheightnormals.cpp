// Normals of a height field from the bicubic B-spline patch around each pixel.
#include <cmath>
#include <cstdio>

#include "imagelib/shading/kxnormals.h"

namespace {

// Uniform cubic B-spline weights at t and their derivatives.
void Basis(float t, float b[4], float d[4])
{
    const float s = 1.0f - t;
    const float t2 = t * t, t3 = t2 * t;
    b[0] = s * s * s / 6.0f;
    b[1] = (3.0f * t3 - 6.0f * t2 + 4.0f) / 6.0f;
    b[2] = (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) / 6.0f;
    b[3] = t3 / 6.0f;
    d[0] = -(s * s) / 2.0f;
    d[1] = 1.5f * t2 - 2.0f * t;
    d[2] = -1.5f * t2 + t + 0.5f;
    d[3] = t2 / 2.0f;
}

// The four grid indices a patch takes along one axis of n pixels for the pixel at `pos`, and the
// patch parameter there. Inside, the patch runs from one pixel before to two after, clamped to
// the image, evaluated at 0. The last pixel is evaluated at 1 on the patch that ends with it; the
// index after it is the one before the last (mirrored) across the columns and the last one again
// (clamped) down the rows.
enum class EdgeRule { kMirror, kClamp };

float AxisIndices(int pos, int n, EdgeRule rule, int idx[4])
{
    if (pos < n - 1) {
        idx[0] = pos > 0 ? pos - 1 : 0;
        idx[1] = pos;
        idx[2] = pos + 1;
        idx[3] = pos + 2 < n ? pos + 2 : n - 1;
        return 0.0f;
    }
    idx[0] = n - 3;
    idx[1] = n - 2;
    idx[2] = n - 1;
    idx[3] = rule == EdgeRule::kMirror ? n - 2 : n - 1;
    return 1.0f;
}

// The patch of pixel (x, y): the grid coordinates are always -1, 0, 1, 2, only the heights come
// from the image.
void GatherPatch(const KXImage* heights, int x, int y, KXBSplinePatch* patch)
{
    int cols[4], rows[4];
    patch->u = AxisIndices(x, heights->width, EdgeRule::kMirror, cols);
    patch->v = AxisIndices(y, heights->height, EdgeRule::kClamp, rows);
    for (int j = 0; j < 4; ++j) {
        const float* row = heights->RowAs<const float>(rows[j]);
        const int step = heights->channels;
        for (int i = 0; i < 4; ++i) {
            patch->p[j][i][0] = (float)(i - 1);
            patch->p[j][i][1] = (float)(j - 1);
            patch->p[j][i][2] = row[(ptrdiff_t)cols[i] * step];
        }
    }
}

bool ReportBadArgs(const char* line)
{
    std::fputs(line, stderr);
    return false;
}

bool NormalsArgsFit(const KXImage* normals, const KXImage* heightField)
{
    if (!normals || !normals->data || normals->pixelType != kKXPixelFloat)
        return ReportBadArgs("KXAddNormalsFromHeightField: normals parameter must be of type float.\n");
    if (normals->channels < 3)
        return ReportBadArgs("KXAddNormalsFromHeightField: normals parameter must have at least 3 channels.\n");
    // The edge patches reach back to the third pixel from the end, and the heights are read as
    // floats: a smaller or non-float height field is refused like one of another size.
    if (KXIncompatibleSize(normals, heightField) || normals->width < 3 || normals->height < 3 ||
        heightField->pixelType != kKXPixelFloat)
        return ReportBadArgs("KXAddNormalsFromHeightField: resolutions of input and output do not match.\n");
    return true;
}

void BlendNormalAt(KXImage* normals, const KXImage* heights, int x, int y, float amount)
{
    KXBSplinePatch patch;
    GatherPatch(heights, x, y, &patch);
    const KXBSplineNormal n = KXBSplinePatchNormal(patch.u, patch.v, patch);
    float* c = reinterpret_cast<float*>(normals->PixelAddress(x, y));
    for (int k = 0; k < 3; ++k) c[k] = c[k] + (n.normal[k] - c[k]) * amount;
}

}  // namespace

KXBSplineNormal KXBSplinePatchNormal(float u, float v, const KXBSplinePatch& patch)
{
    float bu[4], du[4], bv[4], dv[4];
    Basis(u, bu, du);
    Basis(v, bv, dv);
    KXBSplineNormal r{};
    for (int i = 0; i < 4; ++i) {
        // The column curve i and its derivative along v, then combined across the columns.
        float col[3] = {0.0f, 0.0f, 0.0f}, colD[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 3; ++k) {
                col[k] += bv[j] * patch.p[j][i][k];
                colD[k] += dv[j] * patch.p[j][i][k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            r.su[k] += du[i] * col[k];
            r.sv[k] += bu[i] * colD[k];
        }
    }
    const float* a = r.su;
    const float* b = r.sv;
    const float nx = a[1] * b[2] - a[2] * b[1];
    const float ny = a[2] * b[0] - a[0] * b[2];
    const float nz = a[0] * b[1] - a[1] * b[0];
    const float inv = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    r.normal[0] = nx * inv;
    r.normal[1] = ny * inv;
    r.normal[2] = nz * inv;
    return r;
}

void KXAddNormalsFromHeightField(KXImage* normals, const KXImage* heightField, int, float amount)
{
    if (!NormalsArgsFit(normals, heightField)) return;
    const int w = normals->width, h = normals->height;
    // The inner block row by row, then the right column, the bottom row and the corner; every
    // pixel is written once and none depends on another.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) BlendNormalAt(normals, heightField, x, y, amount);
    for (int y = 0; y < h - 1; ++y) BlendNormalAt(normals, heightField, w - 1, y, amount);
    for (int x = 0; x < w - 1; ++x) BlendNormalAt(normals, heightField, x, h - 1, amount);
    BlendNormalAt(normals, heightField, w - 1, h - 1, amount);
}
