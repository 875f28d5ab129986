// The retiming engine's frames and mattes: fetched from the subclass, checked, and turned into
// working form on the engine's own copy when the host's image cannot be used as it is (a channel
// order other than R, G, B, A, or one field of an interlaced frame). The subclass's buffers are
// never written; a buffer handed out twice (both fields of one host frame) gives two copies.
#include <memory>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/fields/kxfieldselector.h"
#include "imagelib/retime/qntempiro4_state.h"

// A frame or matte in working form: the engine's copy of a host image, lent to the render in
// place of the host's handle. It keeps that handle, which goes back to the subclass with it.
class QNTempiroWorkingImage : public QNImage
{
public:
    QNImage* host = nullptr;
    KXImagePtr pixels;
    QNTempiroWorkingImage* next = nullptr;  // the state's list of copies lent out
};

namespace
{

struct FrameKind {
    static constexpr bool kChannelOrder = true;
    static int Get(QNTempiro4* engine, QNImage** out, int frame, int tracking)
    {
        return tracking == 1 ? engine->GetTrackFrame(out, frame) : engine->GetSourceFrame(out, frame);
    }
    static void GiveBack(QNTempiro4* engine, QNImage* handle) { engine->ReleaseFrame(handle); }
    static bool Usable(const KXImage* img) { return img->channels >= 1 && img->channels <= 4; }
};

struct MatteKind {
    static constexpr bool kChannelOrder = false;
    static int Get(QNTempiro4* engine, QNImage** out, int frame, int layer)
    {
        return engine->GetMatte(out, frame, layer);
    }
    static void GiveBack(QNTempiro4* engine, QNImage* handle) { engine->ReleaseMatte(handle); }
    static bool Usable(const KXImage* img) { return img->channels == 1; }
};

bool InRGBAOrder(const QNImage* h)
{
    return h->RedPosition() == 0 && h->GreenPosition() == 1 && h->BluePosition() == 2 && h->AlphaPosition() == 3;
}

// The field an interlaced frame number keeps: an even number the field of row H - 2 with field
// mode 2 and the field of the last row otherwise, an odd number the reverse (a negative odd
// number counts as even).
int FieldSelectorOf(int frame, int inputFieldMode)
{
    const bool odd = frame % 2 == 1;
    const bool secondLastFirst = inputFieldMode == kQNTempiroSecondLastRowFieldFirst;
    if (odd) return secondLastFirst ? kKXLastRowField : kKXSecondLastRowField;
    return secondLastFirst ? kKXSecondLastRowField : kKXLastRowField;
}

// A copy of a host image, top-down, in R, G, B, A order when asked, wrapped in a handle.
std::unique_ptr<QNTempiroWorkingImage> WorkingCopy(QNImage* host, const KXImage* img, bool toRGBA)
{
    std::unique_ptr<QNTempiroWorkingImage> w(QN_NEW QNTempiroWorkingImage());
    if (w->Allocate() != 0) throw kKXErrMemory;
    w->pixels = KXNewWorkImage(img->width, img->height, img->channels, img->pixelType);
    KXImage* p = w->pixels.get();
    p->maxValue = img->maxValue;
    KXImage::CopyRegion(p, 0, 0, img, 0, 0, img->width, img->height);
    if (toRGBA)
        ReorderChannelsToRGBA(p, host->RedPosition(), host->GreenPosition(), host->BluePosition(),
                              host->AlphaPosition());
    const int depth = QNPixelTypeToDepth(p->pixelType);
    switch (p->channels) {
    case 1:
        w->SetImage1Channel(p->data, p->width, p->height, p->rowBytes, 1, depth);
        break;
    case 2:
        w->SetImage2Channel(p->data, p->width, p->height, p->rowBytes, 1, depth);
        break;
    case 3:
        w->SetImage3Channel(p->data, p->width, p->height, p->rowBytes, 1, depth);
        break;
    default:
        w->SetImage4Channel(p->data, p->width, p->height, p->rowBytes, 1, depth, host->internal->flagA,
                            host->internal->flagB, 0, 1, 2, 3);
        break;
    }
    w->host = host;
    return w;
}

}  // namespace

template <class Kind>
int QNTempiro4Internal::Fetch(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int which)
{
    *out = nullptr;
    QNImage* host = nullptr;
    const int status = Kind::Get(engine, &host, inputFieldMode != 0 ? frame / 2 : frame, which);
    if (status != 0) return status;
    try {
        // A frame of another size would be read (and copied) past its end by the render.
        const KXImage* img = QNImage::ImageOf(host);
        if (!img || img->width != width || img->height != height || !Kind::Usable(img)) throw kKXErrInput;
        const bool toRGBA = Kind::kChannelOrder && img->channels == 4 && !InRGBAOrder(host);
        if (!toRGBA && inputFieldMode == 0) {
            *out = host;
            return 0;
        }
        std::unique_ptr<QNTempiroWorkingImage> copy = WorkingCopy(host, img, toRGBA);
        if (inputFieldMode != 0) KXInterpolateFieldLines(copy->pixels.get(), FieldSelectorOf(frame, inputFieldMode));
        copy->next = workingImages;
        workingImages = copy.get();
        *out = copy.release();
        return 0;
    } catch (KXErr e) {
        if (host) Kind::GiveBack(engine, host);
        *out = nullptr;
        return e == kKXErrInput ? kKXErrInput : kKXErrMemory;
    }
}

template <class Kind>
void QNTempiro4Internal::Release(QNTempiro4* engine, QNImage* handle)
{
    if (!handle) return;
    for (QNTempiroWorkingImage** link = &workingImages; *link; link = &(*link)->next) {
        QNTempiroWorkingImage* w = *link;
        if (w != handle) continue;
        *link = w->next;
        QNImage* host = w->host;
        delete w;
        Kind::GiveBack(engine, host);
        return;
    }
    Kind::GiveBack(engine, handle);
}

int QNTempiro4Internal::FetchFrame(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int tracking)
{
    return Fetch<FrameKind>(engine, out, frame, inputFieldMode, tracking);
}

int QNTempiro4Internal::FetchMatte(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int layer)
{
    return Fetch<MatteKind>(engine, out, frame, inputFieldMode, layer);
}

void QNTempiro4Internal::ReleaseFrame(QNTempiro4* engine, QNImage* frame) { Release<FrameKind>(engine, frame); }

void QNTempiro4Internal::ReleaseMatte(QNTempiro4* engine, QNImage* matte) { Release<MatteKind>(engine, matte); }

void QNTempiro4Internal::DropWorkingImages()
{
    while (workingImages) {
        QNTempiroWorkingImage* w = workingImages;
        workingImages = w->next;
        delete w;
    }
}
