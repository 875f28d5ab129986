// The two flow-blur effects: the vector-image blur and the height-field blur. Both build a flow,
// shape it (rotation, blur, border, scale) and hand it to the flow accumulation blur.
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/kxzeroflowborder.h"
#include "imagelib/smear/kxflowaccumblur.h"
#include "imagelib/shading/kxfloweffects.h"
#include "imagelib/shading/kxnormals.h"

namespace
{

// The settings handed through to KXFlowAccumulateBlur, in its order.
struct BlurSettings {
    int method;
    float amount, step;
    int level;
    unsigned char edgeFlag;
    int writeRule, gridStep, columnDirection, rowDirection, traversal, bilinear;
    unsigned char bigRender;
    int filterMode;
    float sharpenMode;
};

// The shaping of a flow both effects share.
struct FlowShape {
    float angle, flowBlur, scaleX, scaleY;
};

void Blur(KXImage* D, KXImage* S, KXImage* F, const BlurSettings& b, QNIdleAndProgressClass* progress)
{
    KXThrowIfError(KXFlowAccumulateBlur(D, S, F, b.method, b.amount, b.step, b.level, b.edgeFlag, b.writeRule,
                                        b.gridStep, b.columnDirection, b.rowDirection, b.traversal, b.bilinear,
                                        b.bigRender, b.filterMode, b.sharpenMode, progress));
}

bool Present(const KXImage* image) { return image && image->data && image->width > 0 && image->height > 0; }

bool IsColourTarget(const KXImage* image)
{
    return Present(image) && image->channels == 4 &&
           (image->pixelType == kKXPixelU8 || image->pixelType == kKXPixelU16 || image->pixelType == kKXPixelFloat);
}

bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

// A work image of the model's size for dst's pixels, transparent black.
KXImagePtr NewClearCanvas(const KXImage* model, const KXImage* dst)
{
    KXImagePtr img = KXNewWorkImage(model->width, model->height, 4, dst->pixelType);
    img->FillRGBA(0, 0, 0, 0);
    return img;
}

// Rotation, blur and border of a flow. `alsoBlur` (or null) is blurred with it.
void RotateBlurBorder(KXImage* F, const FlowShape& shape, unsigned char edgeFlag, KXImage* alsoBlur)
{
    if (shape.angle != 0.0f) KXThrowIfError(F->RotateFlow(shape.angle));
    if (shape.flowBlur > 0.01f) {
        F->BlurGaussian(shape.flowBlur, 0);
        if (alsoBlur) alsoBlur->BlurGaussian(shape.flowBlur, 0);
    }
    if (edgeFlag) KXZeroFlowBorder(F);
}

struct VectorArgs {
    KXImage* dst;
    KXImage* source;
    KXImage* second;  // or null in modes 2 and up with the swap flag
    KXImage* weightImage;
    int weightMode, weightSource;
    float weightScale;
    bool swap;
    int mode;
    float maxDisplacement;
    FlowShape shape;
    BlurSettings blur;
    QNIdleAndProgressClass* progress;
};

void VectorBlur(const VectorArgs& a)
{
    KXImage* dst = a.dst;
    const int mode = a.mode;
    // With the swap flag the result takes the second image's size (when there is one).
    const KXImage* picture = a.swap && a.second ? a.second : a.source;
    KXImagePtr s = KXNewWorkImage(picture->width, picture->height, 4, dst->pixelType);
    KXImage* S = s.get();
    KXImagePtr separate;
    if (!SameSize(S, dst)) separate = NewClearCanvas(S, dst);
    KXImage* D = separate ? separate.get() : dst;

    KXImagePtr vCopy;  // V when it is not the caller's second image
    KXImage* V;
    if (mode == 1) {
        KXCopyImage(S, picture);
        S->PremultiplyAlpha();
        if (a.swap) vCopy = KXNewWorkCopy(a.source);
        V = a.swap ? vCopy.get() : a.second;
    } else {
        if (a.swap) {
            vCopy = KXNewWorkCopy(a.source);
            KXCopyImage(S, vCopy.get());
        } else {
            KXCopyImage(S, a.source);
            vCopy = KXNewWorkCopy(a.second);
            vCopy->PremultiplyAlpha();
        }
        V = vCopy.get();
        if (mode == 2) KXThrowIfError(S->FillIdentityUV());
    }

    if (a.blur.amount == 0.0f && mode <= 2) {
        KXCopyImage(dst, S);
        KXUnpremultiply(dst);
        return;
    }

    // The weight map: one of the weight image's channels (the vector image's without one).
    KXImagePtr W;
    if (a.weightSource >= 1 && a.weightSource <= 4) {
        KXImage* X = Present(a.weightImage) ? a.weightImage : V;
        if (!SameSize(X, V)) {
            dst->FillRGBA(0.5f, 0.0f, 0.0f, 0.8f);
            dst->ScaleShort(0.5000076293945312f);  // 32768/65535: 16-bit colour in the half range
            return;
        }
        W = KXNewWorkImage(X->width, X->height, 1, kKXPixelFloat);
        W->FillFloat(0.0f);  // a channel the weight image lacks weights nothing
        W->ConvertToTrackChannel(X, a.weightSource + 2, 1.0f);
        if (a.weightMode == 1) {
            if (a.weightScale != 1.0f) W->Scale(a.weightScale);
        } else {
            W->OffsetScaleFloat(0.5f, 2.0f * a.weightScale);
        }
    }

    KXImagePtr F = KXNewWorkImage(V->width, V->height, 2, kKXPixelFloat);
    KXImage::Clear(F.get());  // a vector image the decoder cannot read moves nothing
    F->DecodeVectorImageFilled(V, a.maxDisplacement);
    RotateBlurBorder(F.get(), a.shape, a.blur.edgeFlag, mode >= 3 ? V : nullptr);

    if (mode >= 3) {
        CopyCHannelIntoCHannel(V, 2, V, 3);
        KXCopyImage(D, V);
    } else {
        D->FillRGBA(0, 0, 0, 0);
    }

    if (W)
        F->ScaleFlowByMap(W.get(), a.shape.scaleX, a.shape.scaleY);
    else
        F->ScaleFlow(a.shape.scaleX, a.shape.scaleY);
    W.reset();

    if (mode == 3) {
        D->SetChannel(3, 1.0f);
        D->SetChannel(2, 0.0f);
        F->ScaleFlow(a.blur.amount, a.blur.amount);
        D->EncodeFlowImageOffset(F.get(), a.maxDisplacement);
    } else {
        QNIdleAndProgressClass local(a.progress);
        Blur(D, S, F.get(), a.blur, &local);
    }

    if (separate) KXCopyImage(dst, D);
    KXUnpremultiply(dst);
}

struct HeightArgs {
    KXImage* dst;
    KXImage* source;
    KXImage* heightImage;  // or null
    float heightScale, heightBlur, maxDisplacement;
    FlowShape shape;
    BlurSettings blur;
    QNIdleAndProgressClass* progress;
};

// The flow of a height map: its normals as a 16-bit normal map, decoded as vectors, so that a
// normal's x and y are the vector in units of the maximum displacement.
KXImagePtr HeightFlow(KXImage* X, float heightScale, float heightBlur, float maxDisplacement)
{
    KXImagePtr V = KXNewWorkImage(X->width, X->height, 4, kKXPixelU16);
    KXImagePtr F;
    {
        KXImagePtr H = KXNewWorkImage(X->width, X->height, 1, kKXPixelFloat);
        H->FillFloat(0.0f);  // a height image without colour channels is flat
        H->ConvertToTrackChannel(X, 1, 255.0f);
        H->maxValue = 255.0f;
        if (heightScale < 1.0f) {
            H->InvertFloat();
            heightScale = -heightScale;
        }
        H->BlurGaussian(heightBlur * std::sqrt((float)H->width), 0);
        H->Scale(heightScale * 25.0f / 255.0f);

        KXImagePtr N = KXNewWorkImage(H->width, H->height, 3, kKXPixelFloat);
        KXImage::Clear(N.get());
        KXAddNormalsFromHeightField(N.get(), H.get(), 1, 1.0f);
        N->Normalize3();
        V->NormalMapFromNormals(N.get());
    }
    F = KXNewWorkImage(V->width, V->height, 2, kKXPixelFloat);
    F->DecodeVectorImage(V.get(), maxDisplacement);
    return F;
}

void HeightBlur(const HeightArgs& a)
{
    KXImage* dst = a.dst;
    KXImage* source = a.source;
    KXImagePtr separate;
    if (!SameSize(source, dst)) separate = NewClearCanvas(source, dst);
    KXImage* D = separate ? separate.get() : dst;

    source->PremultiplyAlpha();
    if (a.blur.amount == 0.0f) {
        KXCopyImage(dst, source);
        return;
    }

    KXImage* X = Present(a.heightImage) ? a.heightImage : source;
    KXImagePtr F = HeightFlow(X, a.heightScale, a.heightBlur, a.maxDisplacement);
    RotateBlurBorder(F.get(), a.shape, a.blur.edgeFlag, nullptr);
    F->ScaleFlow(a.shape.scaleX, a.shape.scaleY);
    dst->FillRGBA(0, 0, 0, 0);

    QNIdleAndProgressClass local(a.progress);
    // The blur overwrites the image it reads: it reads a work copy, never the caller's source.
    if (D->width < dst->width || D->height < dst->height) {
        KXImagePtr T = NewClearCanvas(dst, dst);
        KXCopyImage(T.get(), source);
        Blur(dst, T.get(), F.get(), a.blur, &local);
    } else {
        KXImagePtr T = KXNewWorkCopy(source);
        Blur(D, T.get(), F.get(), a.blur, &local);
        if (separate) KXCopyImage(dst, D);
    }
}

}  // namespace

int KXVectorImageBlur(KXImage* dst, KXImage* source, KXImage* second, KXImage* weightImage, int weightMode,
                      int weightSource, float weightScale, unsigned char swap, int mode, int method, float amount,
                      float step, int level, unsigned char edgeFlag, float maxDisplacement, float angle, float flowBlur,
                      float scaleX, float scaleY, int writeRule, int gridStep, int columnDirection, int rowDirection,
                      int traversal, int bilinear, unsigned char bigRender, int filterMode, float sharpenMode,
                      QNIdleAndProgressClass* progress)
{
    // Without a mode there is no vector image to work from. The images are copied by whole
    // pixels of four channels, so other channel counts are refused.
    if (mode <= 0 || !IsColourTarget(dst) || !Present(source) || source->channels != 4) return kKXErrInput;
    if (!Present(second)) second = nullptr;
    if (second && second->channels != 4) return kKXErrInput;
    if (KXFlowAccumulateStepsTooMany(method, amount, step)) return kKXErrInput;
    try {
        if (!second) {
            // The missing vector image shows as a colour.
            if (mode == 1)
                dst->FillRGBA(swap ? 1.0f : 0.0f, swap ? 0.0f : 1.0f, 0.0f, 1.0f);
            else if (!swap)
                dst->FillRGBA(1.0f, 0.0f, 1.0f, 1.0f);
        }
        // Modes 2 and up take the vectors from a swapped source and need no second image.
        if (second || (mode >= 2 && swap)) {
            const VectorArgs a{dst,
                               source,
                               second,
                               weightImage,
                               weightMode,
                               weightSource,
                               weightScale,
                               swap != 0,
                               mode,
                               maxDisplacement,
                               {angle, flowBlur, scaleX, scaleY},
                               {method, amount, step, level, edgeFlag, writeRule, gridStep, columnDirection,
                                rowDirection, traversal, bilinear, bigRender, filterMode, sharpenMode},
                               progress};
            VectorBlur(a);
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int KXHeightFieldBlur(KXImage* dst, KXImage* source, KXImage* heightImage, float heightScale, float heightBlur,
                      int method, float amount, float step, int level, unsigned char edgeFlag, float maxDisplacement,
                      float angle, float flowBlur, float scaleX, float scaleY, int writeRule, int gridStep,
                      int columnDirection, int rowDirection, int traversal, int bilinear, unsigned char bigRender,
                      int filterMode, float sharpenMode, QNIdleAndProgressClass* progress)
{
    if (!IsColourTarget(dst) || !Present(source) || source->channels != 4) return kKXErrInput;
    // Refused before the source is premultiplied: the blur would refuse it after.
    if (KXFlowAccumulateStepsTooMany(method, amount, step)) return kKXErrInput;
    try {
        const HeightArgs a{dst,
                           source,
                           Present(heightImage) ? heightImage : nullptr,
                           heightScale,
                           heightBlur,
                           maxDisplacement,
                           {angle, flowBlur, scaleX, scaleY},
                           {method, amount, step, level, edgeFlag, writeRule, gridStep, columnDirection, rowDirection,
                            traversal, bilinear, bigRender, filterMode, sharpenMode},
                           progress};
        HeightBlur(a);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int QNVectorImageBlur(QNImage* dst, QNImage* source, QNImage* second, QNImage* weightImage, int weightMode,
                      int weightSource, float weightScale, unsigned char swap, int mode, int method, float amount,
                      float step, int level, unsigned char edgeFlag, float maxDisplacement, float angle, float flowBlur,
                      float scaleX, float scaleY, int writeRule, int gridStep, int columnDirection, int rowDirection,
                      int traversal, int bilinear, unsigned char bigRender, int filterMode, float sharpenMode,
                      QNIdleAndProgressClass* progress)
{
    return KXVectorImageBlur(QNImage::ImageOf(dst), QNImage::ImageOf(source), QNImage::ImageOf(second),
                             QNImage::ImageOf(weightImage), weightMode, weightSource, weightScale, swap, mode, method,
                             amount, step, level, edgeFlag, maxDisplacement, angle, flowBlur, scaleX, scaleY, writeRule,
                             gridStep, columnDirection, rowDirection, traversal, bilinear, bigRender, filterMode,
                             sharpenMode, progress);
}

int QNHeightFieldBlur(QNImage* dst, QNImage* source, QNImage* heightImage, float heightScale, float heightBlur,
                      int method, float amount, float step, int level, unsigned char edgeFlag, float maxDisplacement,
                      float angle, float flowBlur, float scaleX, float scaleY, int writeRule, int gridStep,
                      int columnDirection, int rowDirection, int traversal, int bilinear, unsigned char bigRender,
                      int filterMode, float sharpenMode, QNIdleAndProgressClass* progress)
{
    return KXHeightFieldBlur(QNImage::ImageOf(dst), QNImage::ImageOf(source), QNImage::ImageOf(heightImage),
                             heightScale, heightBlur, method, amount, step, level, edgeFlag, maxDisplacement, angle,
                             flowBlur, scaleX, scaleY, writeRule, gridStep, columnDirection, rowDirection, traversal,
                             bilinear, bigRender, filterMode, sharpenMode, progress);
}
