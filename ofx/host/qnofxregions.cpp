/*
 * Answers the host's questions about regions and clip formats from the state of the Source clip
 * and the clip table. Regions pass through unchanged: the output covers what the Source covers,
 * and each input is asked for the region requested of the output. When the needed input cannot be
 * read, the region actions reply with the default and set nothing.
 */
#include "ofx/host/qnofxregions.h"

#include <cmath>

OfxStatus getSpatialRoD(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double time = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    OfxImageClipHandle source = QNClipHandle(effect, kOfxImageEffectSimpleSourceClipName);
    OfxRectD rod = {0, 0, 0, 0};
    // without the Source's region the host's own default is the best answer
    if (!source || gEffectHost->clipGetRegionOfDefinition(source, time, &rod) != kOfxStatOK)
        return kOfxStatReplyDefault;
    // Passing the address of x1 as four doubles relies on OfxRectD holding x1, y1, x2 and y2 in
    // that order with no gaps.
    gPropHost->propSetDoubleN(outArgs, kOfxImageEffectPropRegionOfDefinition, 4, &rod.x1);
    return kOfxStatOK;
}

OfxStatus getSpatialRoI(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double roi[4] = {0, 0, 0, 0};
    if (!QNGetDoubles(inArgs, kOfxImageEffectPropRegionOfInterest, 4, roi)) return kOfxStatReplyDefault;
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropRoI_ kOfxImageEffectSimpleSourceClipName, 4, roi);
    for (int i = clipTableFirstRoIEntry; i < clipTableCount; ++i) {
        const QNClipTableEntry& entry = clipTable[i];
        // The optional clips are defined only in the General context, so the context is tested
        // before the clip is looked up.
        if (IsGeneralEffect(effect) && QNClipConnected(effect, entry.name))
            gPropHost->propSetDoubleN(outArgs, entry.roiProperty, 4, roi);
    }
    return kOfxStatOK;
}

OfxStatus getClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle, OfxPropertySetHandle outArgs)
{
    OfxPropertySetHandle source = QNClipProps(effect, kOfxImageEffectSimpleSourceClipName);
    const char* depth = QNGetString(source, kOfxImageClipPropUnmappedPixelDepth, 0);
    // A depth that is absent or not one of these three gives 0, which selects float below.
    int bits = QNStringIs(depth, kOfxBitDepthByte) ? 8 : QNStringIs(depth, kOfxBitDepthShort) ? 16
               : QNStringIs(depth, kOfxBitDepthFloat) ? 32 : 0;
    // The render always writes four channels, so the output is RGBA even for an alpha-only Source.
    gPropHost->propSetString(outArgs, kOfxImageClipPropComponents_ kOfxImageEffectOutputClipName, 0,
                             kOfxImageComponentRGBA);
    // A host without mixed depths gets no output depth from here.
    if (gHostSupportsMultipleBitDepths) {
        const char* outDepth = bits == 8 ? kOfxBitDepthByte : bits == 16 ? kOfxBitDepthShort : kOfxBitDepthFloat;
        gPropHost->propSetString(outArgs, kOfxImageClipPropDepth_ kOfxImageEffectOutputClipName, 0, outDepth);
    }
    gPropHost->propSetString(outArgs, kOfxImageClipPropFieldExtraction, 0, kOfxImageFieldBoth);
    gPropHost->propSetInt(outArgs, kOfxImageEffectPropTemporalClipAccess, 0, 1);
    return kOfxStatOK;
}

double QNHostFrameRangeEnd(double last)
{
    // Truncation goes towards zero: on Fusion 100.5 becomes 100 and -3.5 becomes -3, while other
    // hosts keep the fraction.
    if (QNHostNameHasPrefix("com.eyeonline.Fusion", 18)) return std::trunc(last);
    return last;
}
