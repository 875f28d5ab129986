// The corner pin: canvas and working images, guides, the homography of the pin and of its
// motion-blur end, the three ways of resampling, and the compositing over the background.
#include "imagelib/projective/kxcornerpin.h"

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/projective/kxhomography.h"
#include "imagelib/projective/kxpinguides.h"
#include "imagelib/projective/kxplotblend.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace {

// 65535 / 32768: a 16-bit background in the half range stretched to the full range.
const float kHalfRangeStretch = 1.999969482421875f;

// One quad as given: corners, anchor and rotation, in the frame's y-up coordinates.
struct PinQuad {
    float x[4], y[4];
    float anchorX, anchorY;
    float angle;
};

// How the pin resamples: the uv lookup, or a displacement field for the inverse or forward
// warp with the base homography fitted Q -> R (path A) or R -> Q (path B).
enum PinPath { kPathNone, kPathUV, kPathA, kPathB };

PinPath ChoosePath(int method, int quadMode, bool* quadToRect)
{
    if (method == 4) {
        *quadToRect = quadMode == 2;
        return kPathUV;
    }
    if (quadMode != 2 && quadMode != 3) return kPathNone;
    const bool inverse = method == 2;
    *quadToRect = inverse == (quadMode == 2);
    return *quadToRect ? kPathA : kPathB;
}

bool IsColourTarget(const KXImage* img)
{
    return img && img->data && img->channels == 4 && img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat;
}

bool HasSize(const KXImage* img) { return img && img->width != 0 && img->height != 0; }

bool AtLeast2x2(const KXImage* img) { return img->width >= 2 && img->height >= 2; }

// A cleared 4-channel image of dst's pixel type and white value.
KXImagePtr NewCanvas(int width, int height, const KXImage* dst)
{
    KXImagePtr img = KXNewWorkImage(width, height, 4, dst->pixelType);
    img->maxValue = dst->maxValue;
    KXImage::Clear(img.get());
    return img;
}

// The mapping of the pin: the base fit between the quad and the source rectangle, then, about
// the canvas centre, the inverse scale, the frame's stretch (when given) and the rotation.
void BuildMapping(const KXHomographyPair& pair, const KXPoint3* quad, const KXPoint3* rect, bool quadToRect,
                  int canvasW, int canvasH, float scaleX, float scaleY, const float* frameStretch, float angle,
                  KXMatrix3* m)
{
    const bool fitted = quadToRect ? pair.FromQuads(quad, rect, m) : pair.FromQuads(rect, quad, m);
    if (!fitted) throw kKXErrInput;  // three corners on one line: no mapping
    pair.Translate(m, -(float)canvasW / 2, -(float)canvasH / 2);
    pair.Scale(m, 1.0f / scaleX, 1.0f / scaleY);
    if (frameStretch) pair.Scale(m, frameStretch[0], frameStretch[1]);
    if (angle != 0.0f) pair.Rotate(m, angle);
    pair.Translate(m, (float)canvasW / 2, (float)canvasH / 2);
}

// d := d over the background, through s as scratch. Parts of the canvas the background does not
// reach are transparent.
void OverBackground(KXImage* d, KXImage* s, const KXImage* background, bool premultiply)
{
    KXImage::Clear(s);
    KXCopyImage(s, background);
    s->ScaleShortSaturated(kHalfRangeStretch);
    if (premultiply) s->PremultiplyAlpha();
    KXImage::CompositeOver(s, 0, 0, d, 0, 0, d->width - 1, d->height - 1);
    KXCopyImage(d, s);
}

struct PinArguments {
    KXImage* dst;
    KXImage* background;
    KXImage* foreground;  // null when empty
    int method, quadMode;
    float scaleX, scaleY;
    bool guides, overBackground;
    int filterMode;
    float opacity, motionBlur;
    int sharpenMode;
    PinQuad quad, second;
    float frameWidth, frameHeight;
};

void Pin(PinArguments& a)
{
    KXImage* dst = a.dst;
    const KXPlotFunc plot = KXPlotBlendFor(dst);
    const float hw = a.frameWidth / 2, hh = a.frameHeight / 2;

    if (a.quadMode == 4) {
        a.quad.x[1] = a.quad.x[2];
        a.quad.x[3] = a.quad.x[0];
        a.quad.y[1] = a.quad.y[0];
        a.quad.y[3] = a.quad.y[2];
        a.quadMode = 2;
    }

    // The canvas, the pinned image S and the result D (dst itself for a foreground of its size).
    const KXImage* fg = a.quadMode == 1 ? nullptr : a.foreground;
    const int canvasW = fg && fg->width > dst->width ? fg->width : dst->width;
    const int canvasH = fg && fg->height > dst->height ? fg->height : dst->height;
    KXImagePtr s, separate;
    if (!fg) {
        s = NewCanvas(canvasW, canvasH, dst);
        KXCopyImage(s.get(), a.background);
        separate = NewCanvas(canvasW, canvasH, dst);
    } else if (fg->width == dst->width && fg->height == dst->height) {
        s = NewCanvas(fg->width, fg->height, dst);
        KXCopyImage(s.get(), fg);
    } else {
        s = NewCanvas(canvasW, canvasH, dst);
        KXCopyImage(s.get(), fg);
        separate = NewCanvas(canvasW, canvasH, dst);
    }
    KXImage* S = s.get();
    KXImage* D = separate ? separate.get() : dst;
    // dst was cleared on entry and nothing above writes it.
    const KXImage* pinned = a.foreground ? a.foreground : a.background;
    const int sw = pinned->width, sh = pinned->height;

    int method = a.method;
    if (method == 1) {
        KXThrowIfError(S->FillIdentityUV());
        method = 2;
    }

    if (a.guides) {
        if (a.quadMode == 1)
            KXDrawPinQuadGuides(S, dst, a.quad.x, a.quad.y, plot);
        else
            KXDrawPinFrameGuides(S, dst, plot);
    }

    const int dw = D->width, dh = D->height;
    const float fx = (float)(dw - 1) / (float)dw, fy = (float)(dh - 1) / (float)dh;

    // A canvas wider than the image pinned: the scale is corrected for the ratio of their sizes.
    float scaleX = a.scaleX, scaleY = a.scaleY;
    const KXImage* sizeX = (a.foreground && a.foreground->width != 0) ? a.foreground : a.background;
    const KXImage* sizeY = (a.foreground && a.foreground->height != 0) ? a.foreground : a.background;
    if (dw > sizeX->width)
        scaleX /= (float)sizeX->width / (float)(sizeX->width - 1) + 1.0f - (float)dw / (float)(dw - 1);
    if (dh > sizeY->height)
        scaleY /= (float)sizeY->height / (float)(sizeY->height - 1) + 1.0f - (float)dh / (float)(dh - 1);

    const int mX = (dw - sw) / 2, mY = (dh - sh) / 2;
    const float offX = ((float)dw - a.frameWidth) / 2, offY = ((float)dh - a.frameHeight) / 2;
    const float baseX = offX + a.quad.anchorX - hw, baseY = offY + a.quad.anchorY - hh;

    if (a.quadMode == 1) {
        KXCopyImage(D, S);
    } else if (scaleX == 0.0f || scaleY == 0.0f) {
        D->FillRGBA(0, 0, 0, 0);
        if (a.overBackground) {
            OverBackground(D, S, a.background, false);
            KXUnpremultiply(D);
        }
    } else {
        bool quadToRect = false;
        const PinPath path = ChoosePath(method, a.quadMode, &quadToRect);
        if (path != kPathNone) {
            KXHomographyPair pair{};
            KXPoint3 quad[4], rect[4];
            for (int i = 0; i < 4; ++i)
                quad[i] = {(baseX + a.quad.x[i]) * fx, ((float)dh - (baseY + a.quad.y[i])) * fy, 1.0f};
            pair.QuadFromRect(rect, (float)mX, (float)(dw - 1 - mX), (float)(dh - 1 - mY), (float)mY);
            const float frameStretch[2] = {a.frameWidth / (a.frameWidth - 1), a.frameHeight / (a.frameHeight - 1)};
            KXMatrix3 m;
            BuildMapping(pair, quad, rect, quadToRect, dw, dh, scaleX, scaleY, path == kPathB ? frameStretch : nullptr,
                         a.quad.angle, &m);
            // The motion-blur end is fitted before anything is drawn, so that corners it cannot
            // use leave dst empty.
            const bool blur = path != kPathUV && a.motionBlur != 0.0f;
            KXMatrix3 m2;
            if (blur) {
                const float bx = a.second.anchorX - hw + offX, by = a.second.anchorY - hh + offY;
                const float kx = path == kPathA ? fx : (a.frameWidth - 1) / a.frameWidth;
                KXPoint3 quad2[4];
                for (int i = 0; i < 4; ++i)
                    quad2[i] = {(a.second.x[i] + bx) * kx, ((float)dh - (a.second.y[i] + by)) * fy, 1.0f};
                BuildMapping(pair, quad2, rect, quadToRect, dw, dh, scaleX, scaleY, nullptr, a.second.angle, &m2);
            }

            if (path == kPathUV) {
                KXImagePtr uv = KXNewWorkImage(dw, dh, 4, kKXPixelFloat);
                pair.SetUVMap(uv.get(), &m, -1.0f);
                if (a.opacity != 100.0f) S->ScaleChannel(a.opacity, 3);
                KXUVMap(D, uv.get(), S, a.filterMode);
                if (a.overBackground) OverBackground(D, S, a.background, false);
                KXUnpremultiply(D);
            } else {
                KXImagePtr field = KXNewWorkImage(dw, dh, 2, kKXPixelFloat);
                field->SetHomographyDisplacement(&m, &pair);
                if (a.opacity != 100.0f) S->ScaleChannel(a.opacity, 3);
                S->PremultiplyAlpha();
                if (method == 2)
                    KXWarpInverse(D, S, field.get(), 1.0f, 0, nullptr, a.filterMode);
                else
                    KXWarpForwardFiltered(D, S, field.get(), 1, 2, 1.0f, 1, 1, 1, 1, 1, nullptr, nullptr, false,
                                          a.filterMode, nullptr);
                if (blur) {
                    KXImagePtr motion = KXNewWorkImage(dw, dh, 2, kKXPixelFloat);
                    motion->SetHomographyDifference(&m, &m2, &pair);
                    KXFlowMotionBlur(S, D, motion.get(), a.motionBlur * (float)sh / (float)dw, 1, 1, nullptr, false);
                    KXCopyImage(D, S);
                }
                KXThrowIfError(D->SharpenByMode(S, a.sharpenMode));
                if (a.overBackground) OverBackground(D, S, a.background, true);
                KXUnpremultiply(D);
            }
        }
    }
    if (separate) KXCopyImage(dst, D);
}

}  // namespace

int KXCornerPin(KXImage* dst, KXImage* background, KXImage* foreground, int method, int quadMode, float scaleX,
                float scaleY, unsigned char, unsigned char guides, unsigned char overBackground, int filterMode,
                float opacity, float motionBlur, int sharpenMode, float x0, float x1, float x2, float x3,
                float anchorX, float y0, float y1, float y2, float y3, float anchorY, float angle, float secondAngle,
                float secondX0, float secondX1, float secondX2, float secondX3, float secondAnchorX, float secondY0,
                float secondY1, float secondY2, float secondY3, float secondAnchorY, float frameWidth,
                float frameHeight, QNIdleAndProgressClass* progress)
{
    QNIdleAndProgressClass local(progress);  // the pin reports no progress of its own
    (void)local;
    if (!IsColourTarget(dst)) return kKXErrInput;
    try {
        dst->FillRGBA(0, 0, 0, 0);
        // Every size is divided by its size - 1 somewhere; a missing background cannot be pinned
        // nor put under the result.
        if (!AtLeast2x2(dst) || !background || !background->data || !AtLeast2x2(background))
            throw kKXErrInput;
        if (!HasSize(foreground)) foreground = nullptr;
        if (foreground && (!foreground->data || !AtLeast2x2(foreground))) throw kKXErrInput;
        if (!(frameWidth >= 2.0f && frameHeight >= 2.0f)) throw kKXErrInput;
        PinArguments a{dst,
                       background,
                       foreground,
                       method,
                       quadMode,
                       scaleX,
                       scaleY,
                       guides != 0,
                       overBackground != 0,
                       filterMode,
                       opacity,
                       motionBlur,
                       sharpenMode,
                       {{x0, x1, x2, x3}, {y0, y1, y2, y3}, anchorX, anchorY, angle},
                       {{secondX0, secondX1, secondX2, secondX3},
                        {secondY0, secondY1, secondY2, secondY3},
                        secondAnchorX,
                        secondAnchorY,
                        secondAngle},
                       frameWidth,
                       frameHeight};
        Pin(a);
    } catch (KXErr e) {
        return e;  // dst keeps what had been written into it
    }
    return 0;
}

int QNCornerPin(QNImage* dst, QNImage* background, QNImage* foreground, int method, int quadMode, float scaleX,
                float scaleY, unsigned char reserved, unsigned char guides, unsigned char overBackground,
                int filterMode, float opacity, float motionBlur, int sharpenMode, float x0, float x1, float x2,
                float x3, float anchorX, float y0, float y1, float y2, float y3, float anchorY, float angle,
                float secondAngle, float secondX0, float secondX1, float secondX2, float secondX3, float secondAnchorX,
                float secondY0, float secondY1, float secondY2, float secondY3, float secondAnchorY, float frameWidth,
                float frameHeight, QNIdleAndProgressClass* progress)
{
    return KXCornerPin(QNImage::ImageOf(dst), QNImage::ImageOf(background), QNImage::ImageOf(foreground), method,
                       quadMode, scaleX, scaleY, reserved, guides, overBackground, filterMode, opacity, motionBlur,
                       sharpenMode, x0, x1, x2, x3, anchorX, y0, y1, y2, y3, anchorY, angle, secondAngle, secondX0,
                       secondX1, secondX2, secondX3, secondAnchorX, secondY0, secondY1, secondY2, secondY3,
                       secondAnchorY, frameWidth, frameHeight, progress);
}
