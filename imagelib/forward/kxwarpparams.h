#pragma once
// The one record through which the forward (splatting) warp passes its inputs, sizes and options
// (a pass's scan and its bands have records of their own, kxwarpwalks.h), and the fetchers that
// copy the colours of source pixels along a grid line for the vertex-colour kernels.
#include <cstdint>

class KXImage;
class KXImage2;
class KXMipMap;

struct WarpParams {
    KXImage* source = nullptr;        // 4-channel source
    KXImage* mask = nullptr;          // optional 1-channel 8-bit mask of the source's size
    KXImage2* target = nullptr;       // the image the kernels write
    KXImage* vectorField = nullptr;   // 2-channel float displacement field, any size
    KXImage2* counter = nullptr;      // 1-channel 8-bit hit counter of the target's size
    KXMipMap* mipMap = nullptr;       // pyramid of the source when mip-map filtering is on
    float lodBias = 0.0f;             // added to every grid level of detail
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;
    int32_t outputHeight = 0;         // height of the target
    int32_t outputWidth = 0;          // width of the target
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t writeRule = 0;            // 1: running mean (Avg); any other value: last wins (Last)
    int32_t bilinear = 0;             // 1: bilinear source sampling; other: nearest sample
    int32_t gridStep = 1;             // source pixels between grid points
    int32_t yDirection = 1;           // Last only: 1 visits grid rows with increasing y
    int32_t xDirection = 1;           // Last only: 1 visits grid points with increasing x
    int32_t traversal = 1;            // 1: by grid rows; other: by grid columns
    int32_t hasMatte = 0;             // 1 when a coverage matte is asked for
    float passOffsetX = 0.0f;         // added to displaced x during the current supersampling pass
    float passOffsetY = 0.0f;
    int32_t supersample = 1;          // 1 to 4
    int32_t destWidth = 0;
    int32_t destHeight = 0;
    bool renderEnlarged = false;      // true: one render at supersample times the destination size
    float amount = 1.0f;              // displacement scale
};

// colours[i] receives the four components of source pixel i along the line, as floats without
// scaling; the array is indexed by the absolute coordinate. first > last fetches nothing.
void WarpFetchRowF32(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source);
void WarpFetchRowU16(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source);
void WarpFetchRowU8(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source);
void WarpFetchColumnF32(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source);
void WarpFetchColumnU16(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source);
void WarpFetchColumnU8(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source);
