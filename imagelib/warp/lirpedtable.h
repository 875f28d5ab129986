#pragma once
// Interpolated lookup tables: an expensive function of one float sampled once over [lo, hi] and
// answered later by linear interpolation or by the nearest sample.
#include <cstdint>

// A function object the table can sample: its first virtual operation is the function itself.
class LirpedTableFunctor {
public:
    virtual float operator()(float x) const = 0;
    virtual ~LirpedTableFunctor() = default;
};

class LirpedTable {
public:
    typedef float (*Function)(float x);

    // Samples f into buffer (not owned) or, when buffer is null, into samples the table allocates.
    LirpedTable(int n, float lo, float hi, Function f, float* buffer);
    // Always allocates and owns its samples.
    LirpedTable(int n, float lo, float hi, const LirpedTableFunctor& functor);
    virtual ~LirpedTable();

    LirpedTable(const LirpedTable&) = delete;
    LirpedTable& operator=(const LirpedTable&) = delete;

    // Linear interpolation between the two neighbouring samples; the last sample at and beyond hi.
    virtual float Lookup(float x) const;
    float LookupNearest(float x) const;

    float* table = nullptr;
    float lo = 0.0f;
    float hi = 0.0f;
    float lastIndex = 0.0f;  // n - 1
    float scale = 0.0f;      // samples per unit of the argument
    int32_t ownsTable = 0;

protected:
    template <class F>
    void Sample(int n, F&& f);
    float LinearLookup(float x) const;
};

// Cosine and sine of an angle in degrees: 360 samples over [0, 360], the angle wrapped first.
class CosTableInDegrees : public LirpedTable {
public:
    CosTableInDegrees();
    float Lookup(float x) const override;
};

class SinTableInDegrees : public LirpedTable {
public:
    SinTableInDegrees();
    float Lookup(float x) const override;
};

// The brightening curve 255 (x / 255)^0.25 on the 8-bit range: 256 samples over [0, 255].
class GammaTable : public LirpedTable {
public:
    GammaTable();
};

// Built when the library is loaded, before the host's first call; destroyed at process exit.
extern GammaTable& gGammaTable;
void InitGlobalGammaTable();

// An angle in degrees brought into [0, 360); NaN for NaN and infinite angles.
float KXWrapDegrees(float x);
