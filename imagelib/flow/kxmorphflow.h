#pragma once
// Dense flow from sparse motion vectors. Vectors are accumulated at the level-0 pixels where
// they start; from a coarse start level down to full size each level of a flow pyramid is
// filled from the coarser one and pulled toward the accumulated vectors, so that the vectors
// spread smoothly between them and are met where they were given. Vectors are in level-0
// pixel units at every level.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnprogress.h"

class KXMorphFlow : public QNMem {
public:
    // downsample: 1 halves the size, 2 divides it by 4, 3 by 8, anything else keeps it. A failed
    // allocation (KXErr 1), or a reduced size below 2 pixels (KXErr 5), is thrown with throw
    // mode 1 and stored in `error` otherwise.
    KXMorphFlow(int throwMode, int width, int height, int downsample, int minLevelSize);
    KXMorphFlow(int width, int height, int downsample, int minLevelSize);
    virtual ~KXMorphFlow();
    KXMorphFlow(const KXMorphFlow&) = delete;
    KXMorphFlow& operator=(const KXMorphFlow&) = delete;

    // The range factor picks the start level: 1 or more starts at the coarsest computed level.
    void SetRange(float newRange);
    // Zeroes the vector and weight images of the computed levels.
    void Clear();
    // Adds the vector from (x0, y0) to (x1, y1), given in a span of spanX by spanY, at the level-0
    // pixel of its start; starts outside level 0 are ignored.
    void AddVector(float x0, float y0, float x1, float y1, float spanX, float spanY);
    // Makes the level-0 pixel at (x, y) a known zero vector.
    void PinVector(float x, float y, float spanX, float spanY);
    // Adds the displacements from a start polyline to an end polyline, resampled along their
    // length, at every computed level; stops at the first resampled point outside a level.
    void AddCurve(int count, const float* x0, const float* y0, const float* x1, const float* y1, float spanX,
                  float spanY);
    // Turns the level-0 sums into mean vectors of weight 1.
    void Normalize();
    // Builds the dense flow; copies the level-0 flow into `output` when given.
    void Compute(KXImage* output, QNIdleAndProgressClass* progress, bool splat);
    KXImage* GetVectorImage() const { return vectors ? vectors[0] : nullptr; }
    KXImage* GetWeightImage() const { return weights ? weights[0] : nullptr; }

    int iterations = 2;                // blend-and-blur passes per level in splat mode
    KXImage** flow = nullptr;          // per level, 2-channel float: the dense flow (level 0 = result)
    KXImage** vectors = nullptr;       // per level, 2-channel float: sums of vectors
    KXImage** weights = nullptr;       // per level, 1-channel float: sums of weights
    KXImage** weightScratch = nullptr; // per level, 1-channel float: scratch for reducing weights
    int levels = 0;                    // computed levels 0..levels-1; arrays hold levels+1 entries
    int width = 0, height = 0;         // level 0
    float widthM1 = 0.0f, heightM1 = 0.0f;
    int startLevel = 0;
    int minLevelSize = 0;
    float range = 1.0f;
    int error = 0;

private:
    void FreeLevels();
    // The steps of a computation (row-parallel unless said otherwise).
    void NormalizeIntoFlow(int level);
    void DivideByWeight(int level, KXImage* blendWeight);
    void Blend(int level, const KXImage* blendWeight);
    void Upsample(int level);
    void Splat(int level, KXImage* blendWeight);  // a single band
};
