#include "imagelib/warp/lirpedtable.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmem.h"

template <class F>
void LirpedTable::Sample(int n, F&& f)
{
    const float d = hi - lo;
    scale = lastIndex / d;
    for (int i = 0; i < n; ++i) {
        const float x = d * (float)i / lastIndex + lo;
        table[i] = f(x);
    }
}

LirpedTable::LirpedTable(int n, float lo_, float hi_, Function f, float* buffer) : lo(lo_), hi(hi_)
{
    lastIndex = (float)(n - 1);
    if (buffer) {
        table = buffer;
        ownsTable = 0;
    } else {
        table = static_cast<float*>(AllocMemory((std::size_t)(n > 0 ? n : 1) * sizeof(float)));
        ownsTable = 1;
    }
    Sample(n, f);
}

LirpedTable::LirpedTable(int n, float lo_, float hi_, const LirpedTableFunctor& functor) : lo(lo_), hi(hi_)
{
    lastIndex = (float)(n - 1);
    table = static_cast<float*>(AllocMemory((std::size_t)(n > 0 ? n : 1) * sizeof(float)));
    ownsTable = 1;
    Sample(n, functor);
}

LirpedTable::~LirpedTable()
{
    if (ownsTable) FreeMemory(table);
    table = nullptr;
}

float LirpedTable::LinearLookup(float x) const
{
    const float p = (x - lo) * scale;
    if (p != p) return p;  // NaN in, NaN out: it must not become an index
    if (!(p < lastIndex)) return table[KXTruncInt32(lastIndex)];
    const int32_t i = KXTruncInt32(p);
    if (i < 0) return table[0];  // a step or more below lo: never read before the first sample
    return table[i] + (p - (float)i) * (table[i + 1] - table[i]);
}

float LirpedTable::Lookup(float x) const { return LinearLookup(x); }

float LirpedTable::LookupNearest(float x) const
{
    // Indices outside the table are brought to its ends (NaN to the first sample).
    return table[KXClampToInt((double)((x - lo) * scale + 0.5f), 0, KXTruncInt32(lastIndex))];
}

float KXWrapDegrees(float x)
{
    // The remainder keeps huge angles from spinning in a loop of +-360 steps that no longer
    // change the value; a remainder that rounds up to 360 when brought above 0 wraps to 0.
    float r = std::fmod(x, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

namespace {

const float kDegreesToRadians = 0.017453292f;
float gCosSamples[360];
float gSinSamples[360];
float gGammaSamples[256];

float CosDegrees(float x) { return std::cos(x * kDegreesToRadians); }
float SinDegrees(float x) { return std::sin(x * kDegreesToRadians); }
float GammaCurve(float x) { return (float)(255.0 * std::pow((double)x / 255.0, 0.25)); }

}  // namespace

CosTableInDegrees::CosTableInDegrees() : LirpedTable(360, 0.0f, 360.0f, CosDegrees, gCosSamples) {}
float CosTableInDegrees::Lookup(float x) const { return LinearLookup(KXWrapDegrees(x)); }

SinTableInDegrees::SinTableInDegrees() : LirpedTable(360, 0.0f, 360.0f, SinDegrees, gSinSamples) {}
float SinTableInDegrees::Lookup(float x) const { return LinearLookup(KXWrapDegrees(x)); }

GammaTable::GammaTable() : LirpedTable(256, 0.0f, 255.0f, GammaCurve, gGammaSamples) {}

namespace {

// gGammaTable lives in static storage that the load-time initialiser constructs in place, so
// that the moment of its construction and the registration of its destruction are explicit.
alignas(GammaTable) unsigned char gGammaStorage[sizeof(GammaTable)];
bool gGammaBuilt = false;

void DestroyGlobalGammaTable()
{
    if (!gGammaBuilt) return;
    gGammaBuilt = false;
    reinterpret_cast<GammaTable*>(gGammaStorage)->~GammaTable();
}

}  // namespace

GammaTable& gGammaTable = *reinterpret_cast<GammaTable*>(gGammaStorage);

void InitGlobalGammaTable()
{
    if (gGammaBuilt) return;
    new (gGammaStorage) GammaTable();
    gGammaBuilt = true;
    std::atexit(DestroyGlobalGammaTable);
}

namespace {
const bool gGammaInit = (InitGlobalGammaTable(), true);
}
