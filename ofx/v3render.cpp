// Render action of Vorlane3: fetches the output, the Source, the tracking pair and the optional
// matte pair from the host, reads the parameters, and runs the render driver (or copies the
// Source for "Source Unblurred"). Errors become colour fills of the output or OpenFX statuses.
#include <cmath>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnprogress.h"
#include "ofx/host/qnofxframe.h"
#include "ofx/host/qnofxmessages.h"
#include "ofx/v3plugin.h"
#include "ofx/v3renderframe.h"

namespace {

const char* const kOutputClip = "Output";
const char* const kSourceClip = "Source";

void AbortCheck(OfxImageEffectHandle effect)
{
    // The throw unwinds to the handler in render, which paints the output orange and reports
    // success.
    if (gEffectHost && gEffectHost->abort && gEffectHost->abort(effect) != 0) throw kKXErrAborted;
}

double ParamAtTime(OfxImageEffectHandle effect, const char* name, double t, double preset)
{
    double v = preset;
    // The preset is returned both when the parameter does not exist and when reading it fails; v
    // is reset in case the failed call wrote to it.
    if (OfxParamHandle p = QNParamHandle(effect, name))
        if (gParamHost->paramGetValueAtTime(p, t, &v) != kOfxStatOK) v = preset;
    return v;
}

// Reads without a time, unlike ParamAtTime. An unreadable menu counts as 0, meaning Previous
// Frame, Source Blurred or Red.
int Choice(OfxImageEffectHandle effect, const char* name)
{
    int v = 0;
    if (OfxParamHandle p = QNParamHandle(effect, name))
        if (gParamHost->paramGetValue(p, &v) != kOfxStatOK) v = 0;
    return v;
}

// A premultiplied copy of a host frame: the host's input buffers are never written.
struct PremultipliedCopy {
    void Make(QNHostFrame& frame, QNIdleAndProgressClass* progress)
    {
        image = frame.PremultipliedCopy(progress);
        if (handle.Allocate() != 0) throw kKXErrMemory;
        // The handle is pointed at the image's own pixels, so image has to live as long as handle
        // is in use; keeping both in one struct ensures that.
        handle.SetImageRGBA(image->data, image->width, image->height, image->rowBytes, 1, image->pixelType);
    }
    KXImagePtr image;
    QNImage handle;
};

// One channel of an RGBA matte, copied into an image of the library's.
struct MatteChannel {
    void Make(QNHostFrame& frame, int channel)
    {
        KXImage* src = QNImage::ImageOf(&frame.handle);
        image = KXNewWorkImage(src->width, src->height, 1, src->pixelType);
        if (handle.Allocate() != 0) throw kKXErrMemory;
        handle.SetImage1Channel(image->data, image->width, image->height, image->rowBytes, 1, image->pixelType);
        // Channel numbers outside 0 to 3 fall back to alpha: both -1 and 5 become 3.
        QNImage::ExtractChannel(&handle, 0, &frame.handle, channel < 0 || channel > 3 ? 3 : channel);
    }
    KXImagePtr image;
    QNImage handle;
};

}  // namespace

// Works in stages: fetch the output, check time and Source, read parameters, choose the tracking
// pair and matte, premultiply where needed, then render or copy. The output is fetched before the
// try block because the handler paints into it. Exceptions other than KXErr pass through to the
// guard in pluginMain.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle)
{
    OFXIdleProgress progress(nullptr, &gQNHostEffectSeam, effect);
    const double t = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    QNHostFrame output;
    // Without an output image there is nothing to write: the host is told the render failed
    // rather than handed an unwritten frame as a success.
    if (!output.Fetch(effect, kOutputClip, t) || output.channels != 4) return kOfxStatFailed;

    // Declared outside the try block so that the pointers and handles taken below stay valid until
    // the render is finished.
    QNHostFrame source, altCurrent, altNeighbour, sourceNeighbour, matteCurrent, matteNeighbour;
    PremultipliedCopy sourceCopy, currentCopy, neighbourCopy;
    MatteChannel matteCurrentChannel, matteNeighbourChannel;
    try {
        AbortCheck(effect);

        double range[2] = {0, 0};
        if (getTemporalDomain(effect, range) != kOfxStatOK) throw kKXErrInput;
        if (!QNClipConnected(effect, kSourceClip)) throw kKXErrInput;
        const double first = range[0], last = range[1];
        // There is no tolerance here: with a range of 1 to 100, time 100.5 gives a transparent
        // black frame.
        if (t < first || t > last) throw kKXErrTimeRange;

        const double scaleX = QNGetDouble(inArgs, kOfxImageEffectPropRenderScale, 0, 1.0);
        const double preset = (double)1.234f;
        // Amounts follow the horizontal render scale, so 0.5 at half scale becomes 0.25.
        // Sensitivities and the shrink value are not scaled.
        const double A = ParamAtTime(effect, "valMBAmount", t, preset) * scaleX;
        const double S = ParamAtTime(effect, "valMBSensitivity", t, preset);
        const double FA = ParamAtTime(effect, "valMBAmountFG1", t, preset) * scaleX;
        const double FS = ParamAtTime(effect, "valMBSensitivityFG1", t, preset);
        const double shrink = ParamAtTime(effect, "valFG1InvMatteShrink", t, 0.0);
        int track = Choice(effect, "menuTrackFrame");
        const int display = Choice(effect, "menuDisplay");
        const int matteChannel = Choice(effect, "menuFG1MatteChannel");

        const double e = 0.00001;
        int d;
        // Picks the side of the tracking neighbour, turning inwards at the ends of the range. For
        // 1 to 100, Previous Frame at 1 uses 2, Next Frame at 100 uses 99, and Previous Frame at
        // 50 uses 49. The times are doubles, so the ends are matched within a small tolerance. In
        // a range of one frame the first test wins.
        if (std::fabs(t - first) < e) {
            d = (track == 0 || track == 1) ? 1 : -1;
        } else if (std::fabs(t - last) < e) {
            d = -1;
        } else {
            d = track == 1 ? 1 : -1;
        }

        if (!source.Fetch(effect, kSourceClip, t) || source.channels != 4) throw kKXErrInput;

        // A tracking frame the host has is used or refused; only a missing one is looked for
        // elsewhere.
        auto fetchTracking = [&](QNHostFrame& frame, const char* clip, double time) {
            if (frame.Fetch(effect, clip, time)) return true;
            if (frame.HostHadImage()) throw kKXErrInput;
            return false;
        };
        // These two only point at frames declared above and own nothing.
        QNHostFrame* current = &source;
        QNHostFrame* neighbour = nullptr;
        bool altSupplied = false;
        if (QNClipConnected(effect, kV3AltTrackClip)) {
            if (fetchTracking(altCurrent, kV3AltTrackClip, t)) {
                altSupplied = true;
                current = &altCurrent;
                // Tries the preferred side, then the other: at 50 with d = -1 that is 49, then 51.
                // Once the alternate clip supplied the current frame, a missing neighbour is an
                // error, so the pair never mixes two clips.
                if (!fetchTracking(altNeighbour, kV3AltTrackClip, t + d) &&
                    !fetchTracking(altNeighbour, kV3AltTrackClip, t - d))
                    throw kKXErrInput;
                neighbour = &altNeighbour;
            } else {
                // With no alternate frame at this time the Source is used for tracking, unless the
                // host has asked to stop.
                AbortCheck(effect);
            }
        }
        if (!altSupplied) {
            if (!fetchTracking(sourceNeighbour, kSourceClip, t + d)) {
                AbortCheck(effect);
                if (!fetchTracking(sourceNeighbour, kSourceClip, t - d)) throw kKXErrInput;
            }
            neighbour = &sourceNeighbour;
        }
        // neighbour is set by now, because each path above either assigns it or throws.
        if (current->channels != 4 || neighbour->channels != 4) throw kKXErrInput;

        bool matte = false;
        if (QNClipConnected(effect, kV3MatteClip)) {
            // The matte is optional, so a frame that cannot be fetched drops it instead of failing
            // the render. Both the current and the neighbouring matte are needed.
            if (!matteCurrent.Fetch(effect, kV3MatteClip, t)) {
                AbortCheck(effect);
            } else if (!matteNeighbour.Fetch(effect, kV3MatteClip, t + d) &&
                       !matteNeighbour.Fetch(effect, kV3MatteClip, t - d)) {
                AbortCheck(effect);
            } else {
                matte = true;
            }
        }
        // Both stay null without a matte, and are passed on to renderFrame that way.
        QNImage* matteCurrentHandle = nullptr;
        QNImage* matteNeighbourHandle = nullptr;
        if (matte) {
            matteCurrentHandle = &matteCurrent.handle;
            matteNeighbourHandle = &matteNeighbour.handle;
            // Each frame is tested on its own, so an RGBA matte and a one-channel matte can form a
            // pair.
            if (matteCurrent.channels == 4) {
                matteCurrentChannel.Make(matteCurrent, matteChannel);
                matteCurrentHandle = &matteCurrentChannel.handle;
            }
            if (matteNeighbour.channels == 4) {
                matteNeighbourChannel.Make(matteNeighbour, matteChannel);
                matteNeighbourHandle = &matteNeighbourChannel.handle;
            }
        }

        // Inputs marked unpremultiplied are premultiplied in copies (not on Nuke).
        const bool nuke = QNHostIsNuke();
        QNImage* sourceHandle = &source.handle;
        if (!nuke && source.unpremultiplied) {
            sourceCopy.Make(source, &progress);
            sourceHandle = &sourceCopy.handle;
        }
        // When the Source is also the tracking frame, this reuses its handle, including a
        // premultiplied copy, and avoids making a second one.
        QNImage* currentHandle = sourceHandle;
        if (current != &source) {
            currentHandle = &current->handle;
            if (!nuke && current->unpremultiplied) {
                currentCopy.Make(*current, &progress);
                currentHandle = &currentCopy.handle;
            }
        }
        QNImage* neighbourHandle = &neighbour->handle;
        if (!nuke && neighbour->unpremultiplied) {
            neighbourCopy.Make(*neighbour, &progress);
            neighbourHandle = &neighbourCopy.handle;
        }

        // The cast turns a negative value into a large one, so it takes the copy path together
        // with 3, "Source Unblurred". Values 0 to 2 go to renderFrame.
        if ((unsigned)display > 2) {
            // The copy covers where the two frames overlap; an Output of another size than the
            // Source gets the blurred displays' answer to that everywhere else.
            KXImage* out = QNImage::ImageOf(&output.handle);
            const KXImage* src = QNImage::ImageOf(sourceHandle);
            // The fill has to come before the copy, or it would overwrite the copied pixels.
            if (out->width != src->width || out->height != src->height) fillErrorColor(out);
            QNImage::CopyFrom(&output.handle, sourceHandle);
        } else {
            int r = renderFrame(&output.handle, sourceHandle, currentHandle, neighbourHandle, (float)A,
                                (float)(S / 100.0), 1, &progress, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                matteCurrentHandle, matteNeighbourHandle, (float)FA, (float)(FS / 100.0),
                                (float)shrink, 0, nullptr, nullptr, nullptr, nullptr, 1, display);
            // An error code from the driver becomes an exception here, so it gets the same colours
            // or statuses as errors thrown above.
            KXThrowIfError(r);
        }
        // What was premultiplied from the Source is what is unpremultiplied in the output.
        if (!nuke && source.unpremultiplied) output.Unpremultiply(&progress);
    } catch (KXErr e) {
        // The three painted cases report OK so that the host shows the colour: red for unusable
        // input, orange for an abort, transparent black for a time out of range.
        switch (e) {
        case kKXErrInput: QNImage::Fill(&output.handle, 1.0f, 0.0f, 0.0f, 1.0f); return kOfxStatOK;
        case kKXErrAborted: QNImage::Fill(&output.handle, 0.9f, 0.6f, 0.0f, 1.0f); return kOfxStatOK;
        case kKXErrTimeRange: QNImage::Fill(&output.handle, 0.0f, 0.0f, 0.0f, 0.0f); return kOfxStatOK;
        default: return ConvertKXErrToOFXErr(e);
        }
    }
    return kOfxStatOK;
}
