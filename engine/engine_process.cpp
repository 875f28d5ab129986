// One run of the motion-blur process: parameters, the shot test, the choice of the neighbour
// frame, fetching frames and mattes, and the clean-up that hands everything back.
#include "engine/engine_process.h"

#include <cmath>

#include "imagelib/pixel/kxlayermatte.h"
#include "imagelib/core/kxchannel.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"

// ---- held frames ------------------------------------------------------------------------------

bool Vorlane3ProcessState::HeldElsewhere(QNImage* h, QNImage** except) const
{
    // Slots are compared by address and handles by value, so a second slot holding the same handle
    // as the excepted one is still found.
    QNImage* const* slots[] = {&sourceF, &sourceN, &trackF, &trackN, &testFrame};
    for (QNImage* const* s : slots)
        if (s != except && *s == h) return true;
    return false;
}

// Overwrites the slot without releasing what it held, so a slot in use must go through Release
// first. Failures are thrown as KXErr and caught in Process.
void Vorlane3ProcessState::Fetch(QNImage** slot, int frame, int which)
{
    *slot = nullptr;
    QNImage* h = nullptr;
    const int status = which == 1 ? engine->GetTrackFrame(&h, frame) : engine->GetSourceFrame(&h, frame);
    if (status != 0) throw static_cast<KXErr>(status);
    // One handle may sit in several slots, and only the first fetch normalises it. If trackF and
    // sourceF both get handle H, the fetch into sourceF finds H in trackF and skips the
    // reordering; Release restores the order only when the last slot lets go.
    const bool alreadyNormalised = h && HeldElsewhere(h, slot);
    *slot = h;
    KXImage* img = QNImage::ImageOf(h);
    if (!img) throw kKXErrInput;
    if (!alreadyNormalised) QNImage::NormalizeChannelOrder(h);
}

// The slot is filled only once the matte has passed the check. A rejected handle is therefore
// released here, because the destructor would not see it.
void Vorlane3ProcessState::FetchMatte(QNImage** slot, int frame, int layer)
{
    *slot = nullptr;
    QNImage* h = nullptr;
    const int status = engine->GetMatte(&h, frame, layer);
    if (status != 0) throw static_cast<KXErr>(status);
    KXImage* img = QNImage::ImageOf(h);
    if (!img || img->channels != 1) {
        if (h) engine->ReleaseMatte(h);
        throw kKXErrInput;
    }
    *slot = h;
}

// Does nothing on an empty slot. The channel order is restored before the frame goes back to the
// engine, but ReleaseFrame is called for each slot, matching one fetch each even when slots share
// a handle.
void Vorlane3ProcessState::Release(QNImage** slot)
{
    QNImage* h = *slot;
    if (!h) return;
    if (!HeldElsewhere(h, slot)) QNImage::RestoreChannelOrder(h);
    engine->ReleaseFrame(h);
    *slot = nullptr;
}

// Runs on every way out of Process, including after an exception, so the fetching code needs no
// clean-up of its own. Slots that were never fetched must be null.
Vorlane3ProcessState::~Vorlane3ProcessState()
{
    Release(&sourceF);
    Release(&sourceN);
    Release(&trackF);
    Release(&trackN);
    Release(&testFrame);
    for (int i = 0; i < kVorlane3MaxLayers; ++i) {
        if (matteF[i]) engine->ReleaseMatte(matteF[i]);
        if (matteN[i]) engine->ReleaseMatte(matteN[i]);
        matteF[i] = matteN[i] = nullptr;
    }
}

// Reports failure through the return value instead of throwing, and leaves it to the caller to
// release the frame.
int Vorlane3Internal::FetchFrame(Vorlane3* engine, QNImage** out, int frame, int which)
{
    *out = nullptr;
    const int status = which == 1 ? engine->GetTrackFrame(out, frame) : engine->GetSourceFrame(out, frame);
    if (status != 0) return status;
    KXImage* img = QNImage::ImageOf(*out);
    if (!img) return kKXErrInput;
    QNImage::NormalizeChannelOrder(*out);
    return 0;
}

int Vorlane3Internal::FetchMatte(Vorlane3* engine, QNImage** out, int frame, int layer)
{
    *out = nullptr;
    const int status = engine->GetMatte(out, frame, layer);
    if (status != 0) return status;
    KXImage* img = QNImage::ImageOf(*out);
    if (!img || img->channels != 1) {
        engine->ReleaseMatte(*out);
        *out = nullptr;
        return kKXErrInput;
    }
    return 0;
}

// ---- neighbour choice -------------------------------------------------------------------------

namespace {

// Mean absolute luminance difference of two frames in 0..1 units; an exact 0 counts as 1.
float MeanDifference(QNImage* a, QNImage* b, int w, int h)
{
    KXImagePtr la = KXNewWorkImage(w, h, 1, kKXPixelFloat), lb = KXNewWorkImage(w, h, 1, kKXPixelFloat),
               diff = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    la->ConvertToTrackChannel(QNImage::ImageOf(a), 1, 255.0f);
    lb->ConvertToTrackChannel(QNImage::ImageOf(b), 1, 255.0f);
    // The differences are added to what the image holds, so it has to start at zero.
    diff->FillFloat(0.0f);
    diff->AccumulateAbsDifference(la.get(), lb.get());
    float m = (float)(diff->MeanFloat(nullptr) / 255.0L);
    // A repeated frame carries no motion, so an exact match is made to look like a poor neighbour.
    // If the previous frame is identical, prev becomes 1, fails the 0.06 test, and a next frame at
    // 0.02 wins.
    return m == 0.0f ? 1.0f : m;
}

}  // namespace

int Vorlane3Internal::Process(Vorlane3* engine, int f, QNImage* output, int quality, int trackOnSource,
                              int neighbourModeArg, int foregroundLayers, QNIdleAndProgressClass* progress)
{
    // The parameter tables hold ten layers.
    if (foregroundLayers < 0 || foregroundLayers > kVorlane3MaxLayers - 1) return kKXErrInput;
    KXImage* out = QNImage::ImageOf(output);
    if (!out) return kKXErrInput;
    // Declared outside the try block so that the handles are given back only when Process returns,
    // after the catch and the final channel reordering.
    Vorlane3ProcessState ps(engine, this);
    ps.foregroundLayers = foregroundLayers;
    try {
        layerCount = foregroundLayers + 1;
        QNIdleAndProgressClass P(progress);
        const float white = out->pixelType == kKXPixelU8 ? 255.0f : out->pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
        KXImage::Clear(out);

        bool hasTracking = false;
        for (int l = 0; l < layerCount; ++l)
            if (engine->GetTrackingSetCount(l) != 0) hasTracking = true;
        SetSize(engine, output, neighbourModeArg, quality);

        const float ff = (float)f;
        for (int i = 0; i < foregroundLayers; ++i) {
            engine->GetLayerAmount(&ps.amount[i], i, ff);
            engine->GetLayerSensitivity(&ps.sensitivity[i], i, ff);
            // Set before the call, so flow stays on if the engine leaves the value untouched; the
            // matte shrink gets its default of 0 the same way.
            ps.useFlow[i] = true;
            engine->GetLayerUseFlow(&ps.useFlow[i], i, ff);
            ps.shrink[i] = 0.0f;
            engine->GetLayerMatteShrink(&ps.shrink[i], i, ff);
        }
        // The background takes the last index, behind the foreground layers; without foreground
        // layers it is layer 0.
        const int bg = layerCount - 1;
        engine->GetBackgroundAmount(&ps.amount[bg], ff);
        engine->GetBackgroundSensitivity(&ps.sensitivity[bg], ff);
        ps.useFlow[bg] = true;
        engine->GetBackgroundUseFlow(&ps.useFlow[bg], ff);

        // Shot test: a frame alone in its shot is output unblurred.
        auto shot = [&](int frame) { return engine->GetShotIndex((float)frame); };
        // The first and last frames have one neighbour to compare with; a frame in between must
        // differ in shot from both.
        bool alone;
        if (f == 0)
            alone = shot(0) != shot(1);
        else if (f == engine->GetLastFrame())
            alone = shot(f) != shot(f - 1);
        else
            alone = shot(f) != shot(f + 1) && shot(f) != shot(f - 1);

        if (alone) {
            ps.Fetch(&ps.sourceF, f, 0);
            KXImage* src = QNImage::ImageOf(ps.sourceF);
            KXImage::CopyRegion(out, 0, 0, src, 0, 0, src->width, src->height);
        } else {
            bool anyFlow = false;
            for (int l = 0; l < layerCount; ++l) anyFlow = anyFlow || ps.useFlow[l];
            int n;
            // Prefers the previous frame and falls back to the next one at the start of the clip
            // or after a cut. Automatic mode does the same when no layer uses flow.
            if (neighbourModeArg == 1 || (neighbourModeArg == 0 && !anyFlow)) {
                n = f - 1;
                if (f - 1 < 0 || shot(f - 1) != shot(f)) n = f + 1;
            } else if (neighbourModeArg == 2) {
                n = f + 1;
                if (shot(f + 1) != shot(f)) n = f - 1;
            } else if (f == 0) {
                n = 1;
            } else {
                int candidate;
                if (shot(f - 1) != shot(f)) {
                    candidate = f + 1;
                } else if (shot(f + 1) != shot(f)) {
                    candidate = f - 1;
                } else {
                    // The comparison reads the same kind of frame, source or track, that the
                    // motion step will use.
                    const int which = trackOnSource == 1 ? 0 : 1;
                    ps.Fetch(&ps.trackF, f, which);
                    ps.Fetch(&ps.testFrame, f - 1, which);
                    const float prev = MeanDifference(ps.trackF, ps.testFrame, width, height);
                    ps.Release(&ps.testFrame);
                    // A previous frame this close is taken without fetching the next one.
                    // Otherwise the smaller difference wins and a tie goes to the next frame: with
                    // prev at 0.10, a next of 0.15 picks f - 1 and a next of 0.10 picks f + 1.
                    if (prev <= 0.06f) {
                        candidate = f - 1;
                    } else {
                        ps.Fetch(&ps.testFrame, f + 1, which);
                        const float next = MeanDifference(ps.trackF, ps.testFrame, width, height);
                        ps.Release(&ps.testFrame);
                        candidate = next > prev ? f - 1 : f + 1;
                    }
                    // The slot is fetched again below, and Fetch would drop this handle without
                    // releasing it.
                    ps.Release(&ps.trackF);
                }
                // The last frame has no successor, so it overrides whatever the comparison chose.
                n = f == engine->GetLastFrame() ? f - 1 : candidate;
            }

            if (layerCount > 1) PrepareWorkImages(out->pixelType);
            const int trackWhich = trackOnSource == 1 ? 0 : 1;
            ps.Fetch(&ps.trackF, f, trackWhich);
            ps.Fetch(&ps.trackN, n, trackWhich);
            // When tracking runs on the source, the source slots stay empty and the layer loop
            // uses the track frames in their place. The neighbour's source frame is needed only to
            // complete layers hidden by others, so a single layer does without it.
            if (trackOnSource == 0) {
                ps.Fetch(&ps.sourceF, f, 0);
                if (layerCount > 1) ps.Fetch(&ps.sourceN, n, 0);
            }
            for (int i = 0; i < foregroundLayers; ++i) {
                ps.FetchMatte(&ps.matteF[i], f, i);
                ps.FetchMatte(&ps.matteN[i], n, i);
            }
            Vorlane3RenderLayers(ps, f, n, quality, hasTracking, out, white, P);
        }
    } catch (KXErr e) {
        FreeLevels();
        // An error code of 0 is not a failure: it falls through to the channel reordering and
        // returns 0.
        if (e != 0) return e;
    }
    // Rendering writes R, G, B, A into channels 0 to 3. A host with red at 2 and blue at 0 gets
    // them moved here, as the last step on the pixels.
    if (output->RedPosition() != 0 || output->GreenPosition() != 1 || output->BluePosition() != 2 ||
        output->AlphaPosition() != 3)
        ReorderChannelsFromRGBA(out, output->RedPosition(), output->GreenPosition(), output->BluePosition(),
                                output->AlphaPosition());
    return 0;
}
