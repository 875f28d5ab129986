#pragma once
// A host for the retiming engine's benchmarks: two frames alternating along the clip (even
// frames are the first, odd ones the second), each served as source and tracking frame; no
// mattes, output time = source time, every frame of kind 0.
#include "imagelib/core/qnimage.h"
#include "imagelib/retime/qntempiro4.h"

class TwoFrameHost : public QNTempiro4
{
public:
    TwoFrameHost(QNImage* frame0, QNImage* frame1) : frames{frame0, frame1} {}
    int GetSourceFrame(QNImage** out, int frame) override { return Get(out, frame); }
    int GetTrackFrame(QNImage** out, int frame) override { return Get(out, frame); }
    int ReleaseFrame(QNImage*) override { return 0; }
    int GetMatte(QNImage** out, int, int) override
    {
        *out = nullptr;
        return 5;
    }
    int ReleaseMatte(QNImage*) override { return 0; }
    int GetSourceTime(float* out, float outputTime) override
    {
        *out = outputTime;
        return 0;
    }
    int GetFrameKind(float) override { return 0; }

private:
    int Get(QNImage** out, int frame)
    {
        *out = frames[frame & 1];
        return 0;
    }
    QNImage* frames[2];
};
