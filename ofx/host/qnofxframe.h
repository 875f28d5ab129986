#pragma once
// A host frame held for the length of an action: fetched from a clip at a time, wrapped in a
// library image handle without copying, and given back to the host on every path out.
#include "imagelib/core/qnimage.h"
#include "ofx/host/qnofxhost.h"

class QNHostFrame {
public:
    QNHostFrame() = default;
    ~QNHostFrame() { Release(); }
    QNHostFrame(const QNHostFrame&) = delete;
    QNHostFrame& operator=(const QNHostFrame&) = delete;

    // Fetches the clip's frame at `time`; false (and nothing held) when the clip or frame is
    // missing or its description is unusable. Throws KXErr 1 when the handle cannot be allocated.
    bool Fetch(OfxImageEffectHandle effect, const char* clipName, double time);
    void Release();

    bool Held() const { return image != nullptr; }

    OfxPropertySetHandle image = nullptr;
    QNImage handle;
    int depth = 0;          // 0 8-bit, 1 16-bit, 2 float
    int channels = 0;       // 4 RGBA, 1 alpha
    OfxRectI bounds = {0, 0, 0, 0};
    bool unpremultiplied = false;
};
