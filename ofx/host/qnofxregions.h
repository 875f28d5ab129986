#pragma once
// The region-of-definition, region-of-interest and clip-preference actions both plug-ins share,
// and the per-plug-in table of clips they walk.
#include "ofx/host/qnofxhost.h"

struct QNClipTableEntry {
    int index;
    char name[255];
    char roiProperty[257];
};

// Defined by each plug-in: its clips, and the first entry the region-of-interest action walks
// (the entries from there to the end are passed the requested region when connected).
extern const QNClipTableEntry clipTable[];
extern const int clipTableCount;
extern const int clipTableFirstRoIEntry;

OfxStatus getSpatialRoD(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus getSpatialRoI(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus getClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// Host-specific cut of a frame range's end: on Fusion the last frame keeps its integral part.
double QNHostFrameRangeEnd(double last);
