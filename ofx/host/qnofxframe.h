#pragma once
// A host frame held for the length of an action: fetched from a clip at a time, wrapped in a
// library image handle without copying, and given back to the host on every path out.
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"
#include "ofx/host/qnofxhost.h"

class QNHostFrame {
public:
    QNHostFrame() = default;
    ~QNHostFrame() { Release(); }
    QNHostFrame(const QNHostFrame&) = delete;
    QNHostFrame& operator=(const QNHostFrame&) = delete;

    // Fetches the clip's frame at `time`; false (and nothing held) when the clip or frame is
    // missing or its description is unusable (no data, an unknown depth or components, no pixels,
    // rows that overlap, or rows and data that do not start on a component boundary). Throws
    // KXErr 1 when the handle cannot be allocated.
    bool Fetch(OfxImageEffectHandle effect, const char* clipName, double time);
    void Release();

    bool Held() const { return image != nullptr; }
    // The held RGBA frame premultiplied in a work image of ours (the host's buffer is only read),
    // made a band of rows at a time with `progress` polled between bands: throws KXErr 6 when the
    // host asks to stop, or the work image's error.
    KXImagePtr PremultipliedCopy(QNIdleAndProgressClass* progress);
    // Unpremultiplies the held RGBA frame in place (the Output), polling `progress` likewise.
    void Unpremultiply(QNIdleAndProgressClass* progress);
    // Whether the host handed out an image at the last Fetch, usable or not: tells a missing frame
    // from a frame that cannot be used.
    bool HostHadImage() const { return hostHadImage; }

    OfxPropertySetHandle image = nullptr;
    QNImage handle;
    int depth = 0;          // 0 8-bit, 1 16-bit, 2 float
    int channels = 0;       // 4 RGBA, 1 alpha
    OfxRectI bounds = {0, 0, 0, 0};
    bool unpremultiplied = false;

private:
    bool hostHadImage = false;
};
