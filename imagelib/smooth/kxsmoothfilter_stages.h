#pragma once
// Stages the smoothing filter and the blur by mode share: the control maps (amount and limit)
// built from an image by mode, shape and treatment; the display of the maps; the final mix.
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnprogress.h"

// Conversion codes of the track-channel conversion both operations read channels with: red,
// green and blue are kKXTrackRed + c.
const int kKXTrackRed = 3;
const int kKXTrackAlpha = 6;
const int kKXTrackLuminance = 1;
const int kKXTrackRedMinusLuma = 16;
const int kKXTrackBlueMinusLuma = 17;

// A pipeline's progress: each report adds 1/60 to the cell and reports it.
struct KXSmoothProgress {
    QNIdleAndProgressClass* object;
    float* cell;
    void Report() const;
};

// What the two operations build differently.
struct KXControlMapPolicy {
    bool floatRadiusModes;   // amount-map modes 2 and 5 to 8 make a float map (else every map is 8-bit)
    bool gainShape;          // amount maps are shaped by a gain, min(1, k v), instead of a gamma
    bool invertByChannel;    // treatments invert with InvertChannel (else InvertMask)
    bool premultiplySource;  // the map source is brought to premultiplied form first
};

enum KXControlMapKind { kKXAmountMap, kKXLimitMap };

struct KXControlMapRequest {
    KXControlMapKind kind;
    int mode;               // 1..8; any other mode builds no map
    int treatment;          // amount map: 2 invert, 3 blur, 4 invert then blur; limit map: 2 invert
    KXImage* source;        // the image the map is derived from
    int width, height;      // size of the map
    float shape;            // gamma or gain of an amount map
    float rampLow, rampHigh;
    float blurRadius;       // radius of the treatment blur
    int blurDirection;
};

// The map, or null for a mode outside 1..8. `work` is the caller's 1-channel float working image.
KXImagePtr KXBuildControlMap(const KXControlMapRequest& request, const KXControlMapPolicy& policy, KXImage* work,
                             const KXSmoothProgress& progress);

// With a limit map: the image halved, the limit map in red (green darkened), the amount map or 0
// in blue. Without: opaque green, the amount map in blue.
void KXShowControlMaps(KXImage* dst, const KXImage* amountMap, const KXImage* limitMap);

// dst := mix dst + (1 - mix) src unless mix is exactly 1; both premultiplied first when asked.
void KXMixWithSource(KXImage* dst, KXImage* src, float mix, bool premultiplyFirst);
