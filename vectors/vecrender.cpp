// Render action of Vorlane3_Vectors: fetches the Output, Source and "Motion Vectors" frames at the
// render time, wraps them without copying, blurs the Source along the decoded vectors into the
// Output, and turns every library error into a colour fill of the Output or an OpenFX status.
//
// The host's input frames are only read: an unpremultiplied Source is premultiplied in a copy of
// our own. The Output is ours to write, so its alpha convention is restored in place.
#include <cmath>
#include <memory>

#include "engine/render_from_vectors.h"
#include "imagelib/core/qnprogress.h"
#include "ofx/host/qnofxframe.h"
#include "ofx/host/qnofxmessages.h"
#include "vectors/vecplugin.h"

namespace {

bool Aborting(OfxImageEffectHandle effect) { return gEffectHost->abort(effect) != 0; }

// A failure noticed while the host asks to stop is reported as the abort.
[[noreturn]] void Fail(OfxImageEffectHandle effect, KXErr code)
{
    throw Aborting(effect) ? kKXErrAborted : code;
}

double ParamAt(OfxImageEffectHandle effect, const char* name, double time, double fallback)
{
    double v = fallback;
    OfxParamHandle param = QNParamHandle(effect, name);
    if (!param || gParamHost->paramGetValueAtTime(param, time, &v) != kOfxStatOK) return fallback;
    return v;
}

bool OnNuke() { return QNHostIsNuke(); }

// Fetches an input frame; a missing frame fails with `missing`, an unusable or non-RGBA frame
// with KXErr 5, a handle that cannot be allocated with KXErr 1 (each KXErr 6 during an abort).
void FetchInput(QNHostFrame* frame, OfxImageEffectHandle effect, const char* clip, double time, KXErr missing)
{
    bool fetched;
    try {
        fetched = frame->Fetch(effect, clip, time);
    } catch (KXErr e) {
        Fail(effect, e);
    }
    if (!fetched) Fail(effect, frame->HostHadImage() ? kKXErrInput : missing);
    if (frame->channels != 4) Fail(effect, kKXErrInput);
}

// The Source premultiplied in a copy of our own, wrapped in `handle`.
KXImagePtr PremultipliedCopy(OfxImageEffectHandle effect, QNHostFrame& source, QNImage* handle,
                             QNIdleAndProgressClass* progress)
{
    KXImagePtr copy;
    try {
        copy = source.PremultipliedCopy(progress);
    } catch (KXErr e) {
        Fail(effect, e);
    }
    if (handle->Allocate() != 0) Fail(effect, kKXErrMemory);
    handle->SetImageRGBA(copy->data, copy->width, copy->height, copy->rowBytes, 1, source.depth);
    return copy;
}

// Steps that may fail with a KXErr; on return the Output holds the blurred frame.
void RenderFrame(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, double time, OFXIdleProgress* progress,
                 QNHostFrame& output)
{
    // the Output is wrapped as RGBA by the clip declaration; anything else is not ours to write
    if (output.channels != 4) throw kKXErrInput;

    double range[2] = {time, time};
    if (QNGetDoubles(QNClipProps(effect, kOfxImageEffectSimpleSourceClipName), kOfxImageEffectPropFrameRange, 2,
                     range)) {
        // Fusion reports the end of a range with a fraction that is not a frame of its own
        if (QNHostNameHasPrefix("com.eyeonline.Fusion", 18)) range[1] = std::trunc(range[1]);
        if (range[0] > time || time > range[1]) throw kKXErrTimeRange;
    }

    double amount = ParamAt(effect, "valMBAmount", time, (double)1.234f);
    double maxDisplacement = ParamAt(effect, "valMaxDisplace", time, 64.0);
    double scaleX = ParamAt(effect, "valVecScaleX", time, 1.0);
    double scaleY = ParamAt(effect, "valVecScaleY", time, 1.0);
    // the vectors are in full-resolution pixels: a reduced render shortens them, not the amount
    scaleX *= QNGetDouble(inArgs, kOfxImageEffectPropRenderScale, 0, 1.0);
    scaleY *= QNGetDouble(inArgs, kOfxImageEffectPropRenderScale, 1, 1.0);

    if (!QNClipConnected(effect, kOfxImageEffectSimpleSourceClipName) || !QNClipConnected(effect, kVecMotionClip))
        throw kKXErrInput;

    QNHostFrame source;
    FetchInput(&source, effect, kOfxImageEffectSimpleSourceClipName, time, kKXErrInput);
    QNImage premultipliedHandle;
    KXImagePtr premultiplied;
    QNImage* sourceHandle = &source.handle;
    if (!OnNuke() && source.unpremultiplied) {
        premultiplied = PremultipliedCopy(effect, source, &premultipliedHandle, progress);
        sourceHandle = &premultipliedHandle;
    }

    QNHostFrame vectors;
    FetchInput(&vectors, effect, kVecMotionClip, time, kKXErrTimeRange);

    int r = RenderFromVectors(&output.handle, sourceHandle, &vectors.handle, (float)amount, (float)maxDisplacement,
                              (float)scaleX, (float)scaleY, 1, progress);
    if (r != 0) Fail(effect, static_cast<KXErr>(r));

    if (!OnNuke() && output.unpremultiplied) {
        output.Unpremultiply(progress);
        if (Aborting(effect)) throw kKXErrAborted;
    }
}

}  // namespace

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle)
{
    OFXIdleProgress progress(nullptr, &gQNHostEffectSeam, effect);
    double time = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);

    // Without an Output frame to write, the render has not done its work: say so.
    QNHostFrame output;
    try {
        if (!output.Fetch(effect, kOfxImageEffectOutputClipName, time)) return kOfxStatFailed;
    } catch (KXErr) {
        return kOfxStatErrMemory;
    }
    // A host that stops the render at once gets its Output back untouched.
    if (Aborting(effect)) return kOfxStatOK;

    try {
        RenderFrame(effect, inArgs, time, &progress, output);
    } catch (KXErr e) {
        switch (e) {
        case kKXErrInput: QNImage::Fill(&output.handle, 1.0f, 0.0f, 0.0f, 1.0f); return kOfxStatOK;
        case kKXErrAborted: QNImage::Fill(&output.handle, 0.9f, 0.6f, 0.0f, 1.0f); return kOfxStatOK;
        case kKXErrTimeRange: QNImage::Fill(&output.handle, 0.0f, 0.0f, 0.0f, 0.0f); return kOfxStatOK;
        default: {
            // a code without a status of its own still means the Output was not written
            int status = ConvertKXErrToOFXErr(e);
            return status == kOfxStatOK ? kOfxStatFailed : status;
        }
        }
    }
    return kOfxStatOK;
}
