#pragma once
// A retiming engine that answers only the operations without a default: no frames, no mattes,
// output time = source time, every frame of kind 0. Tests of the defaults and of the state
// derive from it.
#include "imagelib/retime/qntempiro4.h"

class BareRetimeEngine : public QNTempiro4
{
public:
    int GetSourceFrame(QNImage** out, int) override
    {
        *out = nullptr;
        return 0;
    }
    int GetTrackFrame(QNImage** out, int) override
    {
        *out = nullptr;
        return 0;
    }
    int ReleaseFrame(QNImage*) override { return 0; }
    int GetMatte(QNImage** out, int, int) override
    {
        *out = nullptr;
        return 0;
    }
    int ReleaseMatte(QNImage*) override { return 0; }
    int GetSourceTime(float* out, float t) override
    {
        *out = t;
        return 0;
    }
    int GetFrameKind(float) override { return 0; }
};
