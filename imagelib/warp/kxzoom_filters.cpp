// The zoom kernels and the B-spline table built at load time.
#include <cmath>
#include <cstdlib>
#include <new>

#include "imagelib/warp/kxzoom.h"

// Turns a signed distance from an input sample into its zoom weight, by piecewise polynomials or a
// windowed sinc. The B-spline also exists as a table, filled from the polynomial during static
// initialisation and torn down at exit. The table kernel must not run before that build.
float KXZoomFilterHermite(float x)
{
    const float a = std::fabs(x);
    return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
}

// Half-open, so a sample midway between two inputs counts one: at centre 2.5, input 2 (distance
// 0.5) weighs 1 and input 3 (-0.5) weighs 0.
float KXZoomFilterBox(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float KXZoomFilterTriangle(float x)
{
    const float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

float KXZoomFilterBell(float x)
{
    const float a = std::fabs(x);
    if (a < 0.5f) return 0.75f - a * a;
    if (a < 1.5f) {
        const float t = a - 1.5f;
        return 0.5f * t * t;
    }
    return 0.0f;
}

float KXZoomFilterBSpline(float x)
{
    const float a = std::fabs(x);
    if (a < 1.0f) return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
    if (a < 2.0f) {
        const float t = 2.0f - a;
        return t * t * t / 6.0f;
    }
    return 0.0f;
}

float KXZoomFilterBSplineTable(float x)
{
    const float a = std::fabs(x);
    // Nearest sample, no interpolation: distance 1 gives 1 * 149.5 + 0.5 = 150, hence entry 150.
    return a > 2.0f ? 0.0f : gZoomBSplineTable.LookupNearest(a);
}

float KXZoomFilterSinc(float x)
{
    // Avoids 0/0 at the centre; the limit is 1.
    if (x == 0.0f) return 1.0f;
    const float px = x * 3.14159265359f;
    return (float)(std::sin((double)px) / (double)px);
}

float KXZoomFilterLanczos3(float x)
{
    const float a = std::fabs(x);
    return a < 3.0f ? KXZoomFilterSinc(a) * KXZoomFilterSinc(a / 3.0f) : 0.0f;
}

float KXZoomFilterMitchell(float x)
{
    const float a = std::fabs(x);
    if (a < 1.0f) return (7.0f * a * a * a - 12.0f * a * a + 16.0f / 3.0f) / 6.0f;
    if (a < 2.0f) return (-7.0f / 3.0f * a * a * a + 12.0f * a * a - 20.0f * a + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

namespace {

// Passed in as the table's buffer, so the table's destructor does not free it.
float gBSplineSamples[300];
alignas(LirpedTable) unsigned char gBSplineStorage[sizeof(LirpedTable)];
bool gBSplineBuilt = false;

void DestroyZoomBSplineTable()
{
    if (!gBSplineBuilt) return;
    gBSplineBuilt = false;
    reinterpret_cast<LirpedTable*>(gBSplineStorage)->~LirpedTable();
}

}  // namespace

// Bound to raw storage; usable only once InitZoomBSplineTable has constructed the object there.
LirpedTable& gZoomBSplineTable = *reinterpret_cast<LirpedTable*>(gBSplineStorage);

void InitZoomBSplineTable()
{
    // Repeat calls neither rebuild the table nor register a second exit handler.
    if (gBSplineBuilt) return;
    new (gBSplineStorage) LirpedTable(300, 0.0f, 2.0f, KXZoomFilterBSpline, gBSplineSamples);
    gBSplineBuilt = true;
    std::atexit(DestroyZoomBSplineTable);
}

namespace {
const bool gBSplineInit = (InitZoomBSplineTable(), true);
}
