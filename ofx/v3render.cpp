// Render action of Vorlane3. The host's output frame is held and wrapped for the library; the
// frame rendering itself is not part of this build yet, so the action answers "failed".
#include "imagelib/core/qnprogress.h"
#include "ofx/host/qnofxframe.h"
#include "ofx/v3plugin.h"

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle)
{
    OFXIdleProgress progress(nullptr, &gQNHostEffectSeam, effect);
    double time = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    QNHostFrame output;
    if (!output.Fetch(effect, kOfxImageEffectOutputClipName, time)) return kOfxStatFailed;
    progress.Idle();
    return kOfxStatFailed;
}
