// The vector smear effect: field and lengths from images, the smear, luminance-only smearing,
// the mix with the source, and the displays of lengths and directions.
#include <algorithm>
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/smear/kxsmear.h"
#include "imagelib/smear/kxvectorsmear.h"

namespace
{

bool IsFloatField(const KXImage* img) { return img->data && img->channels == 2 && img->pixelType == kKXPixelFloat; }
bool IsMonoFloat(const KXImage* img) { return img->data && img->channels == 1 && img->pixelType == kKXPixelFloat; }

// How an image becomes a 1-channel float channel, one table for the length and the orientation
// channel: a tracking-channel code, whether the code takes the caller's scale (or 1), and the
// step after it.
enum class ChannelStep { None, MeanDistanceRamp, Double };
struct ChannelCode {
    int track;
    bool callerScale;
    ChannelStep step;
};
const ChannelCode kChannelCodes[9] = {
    {0, true, ChannelStep::None},               // 0: no conversion
    {3, true, ChannelStep::None},               // 1: red
    {4, true, ChannelStep::None},               // 2: green
    {5, true, ChannelStep::None},               // 3: blue
    {6, true, ChannelStep::None},               // 4: alpha
    {1, true, ChannelStep::None},               // 5: luminance
    {7, true, ChannelStep::None},               // 6: saturation
    {1, false, ChannelStep::MeanDistanceRamp},  // 7: distance of the luminance from its mean
    {19, true, ChannelStep::Double},            // 8: enhanced luminance, doubled
};

// target := `from` converted by the channel code with scale s; codes 0 and above 8 convert
// nothing. The scratch of code 7 has the output's size.
void ConvertByChannelCode(KXImage* target, KXImage* from, int code, float s, const KXImage* output)
{
    // The range test keeps the index inside the table. On a return here target keeps its contents,
    // which for the cleared images passed by Run means 0 everywhere.
    if (code < 1 || code > 8) return;
    const ChannelCode& c = kChannelCodes[code];
    target->ConvertToTrackChannel(from, c.track, c.callerScale ? s : 1.0f);
    if (c.step == ChannelStep::MeanDistanceRamp) {
        KXImagePtr scratch = KXNewWorkImage(output->width, output->height, 1, kKXPixelFloat);
        target->ApplyFilterMode(scratch.get(), 8, 0.5f, nullptr);
        target->LinearRamp(0.0f, 1.0f);
    } else if (c.step == ChannelStep::Double) {
        target->ScaleFloat(2.0f);
    }
}

// A cleared work image: what no conversion writes stays 0.
KXImagePtr ClearedImage(int w, int h, int channels, int pixelType)
{
    KXImagePtr img = KXNewWorkImage(w, h, channels, pixelType);
    KXImage::Clear(img.get());
    return img;
}

// The row worker of the direction displays: both components v of a 2-channel float field
// become (v + 1) / 2.
void HalfOffsetRows(int, bool, int first, int last, void* args)
{
    KXImage* field = static_cast<KXImage*>(args);
    for (int y = first; y <= last; ++y) {
        float* v = field->RowAs<float>(y);
        // Two floats per pixel lie side by side, hence 2 * width values per row. -1 becomes 0, 0
        // becomes 0.5 and 1 stays 1, so signed components fit the 0..1 range of a colour channel.
        for (int i = 0; i < 2 * field->width; ++i) v[i] = (v[i] + 1.0f) / 2.0f;
    }
}

struct Args {
    KXImage* output;
    KXImage* source;
    int outputMode;
    KXImage* orientation;
    uint8_t orientationFromImage;
    KXImage* lengthImage;
    uint8_t lengthInUse;
    float blurRadius;
    float maxLength;
    int weightProfile, directionMode, lengthMode, lengthChannelCode, pathMode, orientationMode;
    int orientationChannelCode;
    float angle, mix;
    int smearColour;
    uint8_t premultiplied, bilinear, opaqueDisplay;
    QNIdleAndProgressClass* progress;
};

// The failed check of an orientation or length image.
int OpaqueRed(KXImage* output)
{
    // The call still counts as a success: 0 goes back to the caller, and the solid red output is
    // what shows that an image did not fit.
    output->FillRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    return 0;
}

// Shows the lengths as grey (mode 1) or the direction in channels 0 and 1, with channel 2 at 0
// (mode 2) or holding the length (mode 3). V is turned and rescaled in place and is no direction
// field afterwards, so Run returns straight after this call. In another mode, channels 0 to 2 keep
// the copy of the source that Run put into out.
void Display(const Args& a, KXImage* V, const KXImage* L, float turn)
{
    KXImage* out = a.output;
    if (a.opaqueDisplay) out->alphaState = kKXAlphaOpaque;
    if (a.outputMode == 1) {
        if (a.lengthInUse) {
            CopyCHannelIntoCHannelScaled(out, 0, L, 0);
            CopyCHannelIntoCHannel(out, 1, out, 0);
            CopyCHannelIntoCHannel(out, 2, out, 0);
            out->SetChannel(3, 1.0f);
        } else {
            out->FillRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        }
    } else if (a.outputMode == 2 || a.outputMode == 3) {
        // Turning has to come before HalfOffsetRows: a rotation works on signed components around
        // 0, not on values already shifted to 0..1.
        RotateVectorField(V, turn);
        try {
            QNMP_Dispatch(QNMP_ThreadCount(V->height), V->height, HalfOffsetRows, V);
        } catch (KXErr e) {
            KXThrowIfError(e);
        }
        CopyCHannelIntoCHannelScaled(out, 0, V, 0);
        CopyCHannelIntoCHannelScaled(out, 1, V, 1);
        if (a.outputMode == 2) out->SetChannel(2, 0.0f);
        out->SetChannel(3, 1.0f);
        if (a.outputMode == 3) {
            if (a.lengthInUse)
                CopyCHannelIntoCHannelScaled(out, 2, L, 0);
            else
                out->SetChannel(2, 1.0f);
        }
    }
    // Replaces the alpha of 1 set above by that of the source. Premultiplying comes last because
    // it needs this alpha in place.
    if (!a.opaqueDisplay) {
        CopyCHannelIntoCHannelScaled(out, 3, a.source, 3);
        if (a.premultiplied) out->EnsurePremultiplied();
    }
}

int Run(const Args& a)
{
    KXImage* out = a.output;
    KXImage* src = a.source;
    if (!out || !out->data || !src || !src->data) return kKXErrMemory;
    const int w = out->width, h = out->height;

    // The smear turns the field by F x (-360) + 270 degrees, the displays by F x (-360) + 90.
    const float a0 = a.orientationMode == 3 ? a.angle - 90.0f : a.angle;
    // fmod keeps the sign, so F lies between -1 and 1. An angle of 450 outside mode 3 gives 90, F
    // = 0.25, a smearTurn of 180 and a displayTurn of 0; the two stay 180 degrees apart.
    const float F = (float)(std::fmod((double)a0, 360.0) / 360.0);
    const float smearTurn = F * -360.0f + 90.0f + 180.0f;
    const float displayTurn = F * -360.0f + 90.0f;

    QNIdleAndProgressClass P(a.progress);
    // K has two jobs: first a scratch copy of the source that stands in for a missing orientation
    // or length image, later the unsmeared input of the smear.
    KXImagePtr K = KXNewWorkImage(w, h, 4, out->pixelType);
    P.ProgressIdle(1.0f / 60.0f);
    KXImagePtr L = ClearedImage(w, h, 1, kKXPixelFloat);
    P.ProgressIdle(1.0f / 30.0f);
    src->DetectAlphaState(a.premultiplied != 0);
    P.ProgressIdle(0.05f);
    auto sourceCopy = [&] {
        KXCopyImage(K.get(), src);
        K->alphaState = src->alphaState;
        return K.get();
    };

    // Orientation image: the source stands in for a missing one; a given one must fit.
    KXImage* orient = a.orientation;
    if (a.orientationMode != 0) {
        if (!orient) {
            orient = sourceCopy();
        } else if (a.orientationFromImage != 0 && orient->width > 1) {
            const bool fits =
                IsFloatField(orient) ? !KXIncompatibleSize(orient, out) : !KXIncompatibleSizeChannelsDepth(orient, out);
            if (!fits) return OpaqueRed(out);
        }
    }
    KXImagePtr T;
    if (a.orientationMode != 3 && orient) {
        T = ClearedImage(src->width, src->height, 1, kKXPixelFloat);
        if (a.orientationMode == 1) T->maxValue = 255.0f;
        // T->maxValue serves as the scale here and as the divisor in VectorsFromAngle, so in mode
        // 2 the full value of T stands for a full turn.
        ConvertByChannelCode(T.get(), orient, a.orientationChannelCode, T->maxValue, out);
    }
    P.ProgressIdle(0.1f);

    KXCopyImage(out, src);
    out->alphaState = src->alphaState;
    KXImagePtr V = ClearedImage(w, h, 2, kKXPixelFloat);
    KXImagePtr M = KXNewWorkImage(w, h, 1, kKXPixelU8);
    M->FillRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    KXImage* given = a.lengthImage;
    if (given && given->alphaState != kKXAlphaOpaque && a.lengthInUse && given->channels == 4)
        KXExtractChannel(M.get(), given, 3);

    // Field.
    const bool blur = (double)a.blurRadius > 0.005;
    P.SetRange(0.1f, 0.3f);
    if (a.orientationFromImage != 1 || a.orientationMode < 1 || a.orientationMode > 3) {
        // Only the exact value 1 with a mode from 1 to 3 reads directions from the image.
        // Otherwise all vectors point along +x and the angle alone sets the direction.
        const float right[2] = {1.0f, 0.0f};
        V->FillPixel(right);
    } else if (a.orientationMode == 1 || a.orientationMode == 2) {
        if (blur) T->BlurGaussian(a.blurRadius, 0);
        if (a.orientationMode == 1)
            V->GradientDirectionField(T.get());
        else
            V->VectorsFromAngle(T.get());
        // Vectors no longer than 0.1 are refilled from the others, then the field is brought to
        // unit length. VectorsFromAngle already gives unit vectors for finite angles, so this
        // matters mainly for gradients.
        V->FillAndNormalizeVectors(&P);
    } else if (IsFloatField(orient)) {
        // A ready field is taken as it is, without blur, refill or normalising. The minimum keeps
        // the copy inside both images, since one that is a single pixel wide skips the size check;
        // the rest of V stays 0.
        KXImage::CopyRegion(V.get(), 0, 0, orient, 0, 0, std::min(w, orient->width), std::min(h, orient->height));
    } else {
        if (blur) orient->BlurGaussian(a.blurRadius, 0);
        V->VectorsFromColor(orient);
        V->FillAndNormalizeVectors(&P);
    }
    P.SetRange(0.0f, 1.0f);
    P.ProgressIdle(0.3f);

    // Lengths, 0..1 of the maximum length.
    KXImage* len = given;
    int lengthMode = a.lengthMode;
    if (lengthMode == 0) {
        L->FillRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        lengthMode = 1;
    } else {
        if (a.lengthInUse && len && len->width > 1) {
            const bool fits =
                !KXIncompatibleSizeChannelsDepth(len, out) || (IsMonoFloat(len) && !KXIncompatibleSize(len, out));
            if (!fits) return OpaqueRed(out);
        }
        // Copies the source again even if K already served as the orientation image: a blur may
        // have changed it, and the finished field no longer needs it.
        if (!len) len = sourceCopy();
        // A mono float image already holds lengths, so the channel code is not applied. For other
        // images a code outside 1 to 8 leaves L at 0.
        if (IsMonoFloat(len))
            CopyCHannelIntoCHannelScaled(L.get(), 0, len, 0);
        else
            ConvertByChannelCode(L.get(), len, a.lengthChannelCode, 1.0f, out);
        if (lengthMode == 2) L->InvertFloat();
    }
    if (lengthMode == 1 && a.lengthInUse && len && len->alphaState != kKXAlphaOpaque) {
        // Refill the lengths under transparent pixels, and one pixel around them, from the others.
        M->ThresholdMask(1);
        // FillHoles refills where the mask is non-zero, as with the marks of NormalizeVectorField,
        // while M so far is non-zero where the length image is opaque.
        M->InvertMask();
        KXThrowIfError(M->DilateMask(1));
        P.SetRange(0.3f, 0.45f);
        L->FillHoles(M.get(), &P);
        P.SetRange(0.0f, 1.0f);
    }
    P.ProgressIdle(0.45f);

    if (a.outputMode != 0) {
        Display(a, V.get(), L.get(), displayTurn);
        return 0;
    }

    // Turns shares of the maximum into distances: with a maxValue of 1 and a maxLength of 40, 0.5
    // becomes 20. The displays have returned before this and show the plain shares.
    L->Scale(a.maxLength / L->maxValue);
    // Premultiplied colour keeps transparent pixels from bleeding their hidden colour into the
    // smear. K is copied only after this step, so input and output have the same form, and the
    // smear reads K while it writes out.
    out->EnsurePremultiplied();
    KXCopyImage(K.get(), out);
    K->alphaState = out->alphaState;
    SmearAlongField(out, K.get(), V.get(), 1.0f, L.get(), a.maxLength, smearTurn, a.weightProfile, a.directionMode,
                    a.pathMode, a.bilinear, &P, 1);
    // Keeps the source's colour and smears only its luminance. L is free after the smear and now
    // takes the luminance of the result; K still holds the unsmeared picture that ApplyLuminance
    // combines it with.
    if (a.smearColour == 0) {
        L->ConvertToTrackChannel(out, 1, 1.0f);
        out->EnsureUnpremultiplied();
        K->EnsureUnpremultiplied();
        out->ApplyLuminance(L.get(), K.get());
    }
    // A mix of 1 is the smear alone, so blending is skipped. Both images are brought to
    // premultiplied form for KXBlendMP; for src this changes the caller's image itself.
    if (a.mix != 1.0f) {
        out->EnsurePremultiplied();
        src->EnsurePremultiplied();
        KXBlendMP(out, src, a.mix);
    }
    // out arrives premultiplied from the smear or the mix but unpremultiplied from the luminance
    // step, so both directions are needed.
    if (a.premultiplied)
        out->EnsurePremultiplied();
    else
        out->EnsureUnpremultiplied();
    return 0;
}

}  // namespace

int VectorSmearEffect(KXImage* output, KXImage* source, int outputMode, KXImage* orientation,
                      uint8_t orientationFromImage, KXImage* lengthImage, uint8_t lengthInUse, float blurRadius,
                      float maxLength, int weightProfile, int directionMode, int lengthMode, int lengthChannelCode,
                      int pathMode, int orientationMode, int orientationChannelCode, float angle, float mix,
                      int smearColour, uint8_t premultiplied, uint8_t bilinear, uint8_t opaqueDisplay,
                      QNIdleAndProgressClass* progress)
{
    // Filled by position: the order here must follow the members of Args, where neighbours of the
    // same type could be swapped without a compile error.
    const Args args{output,
                    source,
                    outputMode,
                    orientation,
                    orientationFromImage,
                    lengthImage,
                    lengthInUse,
                    blurRadius,
                    maxLength,
                    weightProfile,
                    directionMode,
                    lengthMode,
                    lengthChannelCode,
                    pathMode,
                    orientationMode,
                    orientationChannelCode,
                    angle,
                    mix,
                    smearColour,
                    premultiplied,
                    bilinear,
                    opaqueDisplay,
                    progress};
    // A KXErr thrown inside Run becomes the return code here; other exceptions pass through.
    try {
        return Run(args);
    } catch (KXErr e) {
        return e;
    }
}
