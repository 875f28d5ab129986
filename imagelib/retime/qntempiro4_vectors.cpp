// The retiming engine's supplied motion: vector images of the host decoded into flows, a missing
// direction inverted from the other one.
#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/retime/qntempiro4_state.h"

namespace
{

// Decodes the host's vector images into two-channel float flows. Each direction is a type pairing
// the engine's get call with its matching release, so one fetch template serves both.
// FetchSuppliedFlows fetches forward, then backward; a single delivered flow is inverted to make
// the other, and with neither, both are cleared.
struct ForwardVectors {
    static int Get(QNTempiro4* engine, QNImage** out, float* maxDisplacement, int frame)
    {
        return engine->GetForwardVectors(out, maxDisplacement, frame);
    }
    static void GiveBack(QNTempiro4* engine, QNImage* image) { engine->ReleaseForwardVectors(image); }
};

struct BackwardVectors {
    static int Get(QNTempiro4* engine, QNImage** out, float* maxDisplacement, int frame)
    {
        return engine->GetBackwardVectors(out, maxDisplacement, frame);
    }
    static void GiveBack(QNTempiro4* engine, QNImage* image) { engine->ReleaseBackwardVectors(image); }
};

// A vector image of the host, given back on every path out of scope.
template <class Direction>
struct LentVectors {
    LentVectors(QNTempiro4* engine, QNImage* image) : engine(engine), image(image) {}
    ~LentVectors() { Direction::GiveBack(engine, image); }
    // A copy would give the same image back twice.
    LentVectors(const LentVectors&) = delete;
    LentVectors& operator=(const LentVectors&) = delete;
    QNTempiro4* engine;
    QNImage* image;
};

}  // namespace

// `got` turns true once the engine lends an image; until then `flow` is neither checked nor
// touched, so it may be null when no vectors exist.
template <class Direction>
void QNTempiro4Internal::FetchVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte)
{
    *got = false;
    QNImage* handle = nullptr;
    float maxDisplacement = 0.0f;
    const int status = Direction::Get(engine, &handle, &maxDisplacement, frame);
    if (status == kKXErrInput) return;  // no vectors at that frame, quietly
    KXThrowIfError(status);
    // Success with a null handle also counts as no vectors, and leaving here means no null image
    // is given back.
    if (!handle) return;
    *got = true;
    // Held before the checks below, so that their throw, or one from the copy or the scale query,
    // still returns the image.
    LentVectors<Direction> lent(engine, handle);
    const KXImage* vectors = QNImage::ImageOf(handle);
    if (!vectors || vectors->channels != 4 || !flow || !flow->data || flow->channels != 2 ||
        flow->pixelType != kKXPixelFloat || vectors->width != flow->width || vectors->height != flow->height)
        throw kKXErrInput;
    // The alpha is limited on a copy: the host's buffer is only read.
    KXImagePtr limited;
    // `limited` is declared outside this block because `vectors` points into it until the decoding
    // is done.
    if (matte) {
        limited = KXNewWorkImage(vectors->width, vectors->height, 4, vectors->pixelType);
        limited->maxValue = vectors->maxValue;
        KXImage::CopyRegion(limited.get(), 0, 0, vectors, 0, 0, vectors->width, vectors->height);
        KXImage::LimitAlphaByMatte(limited.get(), matte);
        vectors = limited.get();
    }
    flow->DecodeVectorImageFilled(vectors, maxDisplacement);
    float sx = 1.0f, sy = 1.0f;
    // Both factors start at 1, so an engine that leaves them unset keeps the decoded lengths.
    KXThrowIfError(engine->GetVectorScale(&sx, &sy, frame));
    ScaleXY(flow, sx, sy);
}

void QNTempiro4Internal::FetchForwardVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte)
{
    FetchVectors<ForwardVectors>(engine, flow, got, frame, matte);
}

void QNTempiro4Internal::FetchBackwardVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte)
{
    FetchVectors<BackwardVectors>(engine, flow, got, frame, matte);
}

void QNTempiro4Internal::FetchSuppliedFlows(QNTempiro4* engine, KXImage* backward, int backwardFrame,
                                            KXImage* backwardMatte, KXImage* forward, int forwardFrame,
                                            KXImage* forwardMatte, QNIdleAndProgressClass* progress)
{
    QNIdleAndProgressClass child(progress);
    bool gotForward = false, gotBackward = false;
    FetchForwardVectors(engine, forward, &gotForward, forwardFrame, forwardMatte);
    child.Idle();
    FetchBackwardVectors(engine, backward, &gotBackward, backwardFrame, backwardMatte);
    child.Idle();
    if (gotForward && gotBackward) return;
    if (!gotForward && !gotBackward) {
        // Neither delivered nor derived: no motion rather than whatever the images held.
        KXImage::Clear(forward);
        KXImage::Clear(backward);
        return;
    }
    // With only forward delivered, `from` is forward and `to` is backward; `from` cannot be null,
    // since a fetch that delivers rejects a null flow.
    const KXImage* from = gotForward ? forward : backward;
    KXImage* to = gotForward ? backward : forward;
    // The missing direction's fetch returned before checking its flow, so a null target is first
    // caught here.
    if (!to) throw kKXErrInput;
    // The inversion gets a one-channel mask of the flow's size, which is dropped on return.
    KXImagePtr holes = KXNewWorkImage(from->width, from->height, 1, kKXPixelU8);
    to->InvertFlow(from, holes.get(), &child);
}
