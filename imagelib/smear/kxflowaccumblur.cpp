// Flow accumulation blur: the common frame, the rules the methods share, one short function per
// method, and the preset entry of the field pipeline.
#include "imagelib/smear/kxflowaccumblur.h"

#include <atomic>
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/flow/kxzeroflowborder.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/smear/kxaccumulate.h"
#include "imagelib/smear/kxsplatnearest.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace {

struct ForwardSettings {
    int writeRule, gridStep, columnDirection, rowDirection, traversal, bilinear;
    bool bigRender;
};

// A sub-pixel sample: the flow increment before its warp and the progress around the warp.
struct SubPixelSample {
    float dx, dy, before, after;
};
// Level 2 samples at (-0.5, 0), (0, +0.5), (+0.5, 0), (0, -0.5) from the vectors; level 3 adds
// (-1, -0.5), (-1, +1), (+0.5, +1), (+0.5, -0.5). Each increment moves on from the previous one.
const SubPixelSample kLevel2Samples[4] = {
    {-0.5f, 0.0f, 0.3f, 0.3f}, {0.5f, 0.5f, 0.34f, 0.34f}, {0.5f, -0.5f, 0.4f, 0.4f}, {-0.5f, -0.5f, 0.5f, 0.4f}};
const SubPixelSample kLevel3Samples[4] = {
    {-1.0f, 0.0f, 0.5f, 0.5f}, {0.0f, 1.5f, 0.51f, 0.51f}, {1.5f, 0.0f, 0.52f, 0.6f}, {0.0f, -1.5f, 0.61f, 0.61f}};

// The work images that let the flow travel with the image: the flow packed as 4-channel float
// (x, y, 0, 1), the packed flow moved along itself, and the pixels nothing reached.
struct FlowCarrier {
    KXImagePtr packed, moved, holes;
};

class AccumulateBlur {
public:
    AccumulateBlur(KXImage* destination, KXImage* source, KXImage* flow, float amount, float step, int level,
                   unsigned char edgeFlag, const ForwardSettings& forward, int filter, QNIdleAndProgressClass* parent)
        : D(destination), S(source), F(flow), a(amount), s(step), n(level), edge(edgeFlag), fwd(forward),
          filterMode(filter), progress(parent)
    {
    }

    void Run(int method);
    void Report(float p) { progress.ProgressIdle(p); }

private:
    // ---- the methods ----
    void ForwardSteps(bool carryFlow);   // 1 and 98
    void BackwardSteps();                // 2
    void BackwardTrail();                // 3
    void ForwardTrail();                 // 4
    void InvertedSteps();                // 5
    void SplatSteps(bool fillHoles);     // 13 and 14
    void SupersampledWarp();             // 101

    // ---- shared rules ----
    void Advance(float& p)
    {
        if (p < 0.9f) p += 0.01f;
        Report(p);
    }
    void SignRule()
    {
        sigma = 1.0f;
        if (a < 0.0f) {
            sigma = -1.0f;
            a = -a;
        }
    }
    // The stepping rule in its two halves: r := r - s (true while distance remains), and the
    // remainder scaling that makes the next, last step cover what is left.
    bool Remaining(float& r) const
    {
        r = r - s;
        return r > 0.0f;
    }
    bool IsRemainder(float r) const { return s > r && r > 0.0f; }
    void ScaleToRemainder(float r, KXImage* flow) const
    {
        if (IsRemainder(r)) flow->Scale(r / s);
    }
    bool Step(float& r, KXImage* flow) const
    {
        const bool more = Remaining(r);
        ScaleToRemainder(r, flow);
        return more;
    }

    // ---- operations with this call's fixed arguments ----
    void Backward(float k, int mode) { KXWarpInverse(D, S, F, k, edge, nullptr, mode); }
    int Forward(KXImage* dst, KXImage* src, float k)
    {
        return KXWarpForwardFiltered(dst, src, F, fwd.writeRule, n, k, fwd.gridStep, fwd.columnDirection,
                                     fwd.rowDirection, fwd.traversal, fwd.bilinear, nullptr, nullptr, fwd.bigRender,
                                     filterMode, nullptr);
    }
    void Smear() { KXFlowMotionBlur(S, D, F, 0.5f, 1, 1, nullptr, false); }
    void CopyBack() { KXCopyImage(S, D); }
    void MakeAccumulator()
    {
        acc = KXNewWorkImage(D->width, D->height, 4, kKXPixelFloat);
        KXClearAccumulator(acc.get());
    }
    void Add(float weight, const KXImage* image) { KXAccumulateImage(acc.get(), image, weight); }
    void Normalise(float weightSum);
    float SubPixelSamples(float k);
    void TakeSample(const SubPixelSample& q, float k);
    FlowCarrier MakeCarrier() const;
    void CarryFlow(FlowCarrier& c, float amount, float offset, const float* p);
    void FillHolesFromAlpha();

    KXImage* D;
    KXImage* S;
    KXImage* F;
    float a;      // the amount; its magnitude once the sign rule has run
    float s;      // the step
    int n;        // the level
    unsigned char edge;
    ForwardSettings fwd;
    int filterMode;
    QNIdleAndProgressClass progress;
    float sigma = 1.0f;
    KXImagePtr acc;
};

void AccumulateBlur::Run(int method)
{
    switch (method) {
    case 1: ForwardSteps(false); break;
    case 2: BackwardSteps(); break;
    case 3: BackwardTrail(); break;
    case 4: ForwardTrail(); break;
    case 5: InvertedSteps(); break;
    case 13: SplatSteps(false); break;
    case 14: SplatSteps(true); break;
    case 98: ForwardSteps(true); break;
    case 101: SupersampledWarp(); break;
    default: break;
    }
}

// ---- shared operations ----------------------------------------------------------------------

void AccumulateBlur::Normalise(float weightSum)
{
    float hi;
    switch (D->pixelType) {
    case kKXPixelU8: hi = 255.0f; break;
    case kKXPixelU16: hi = 65535.0f; break;
    case kKXPixelFloat: hi = D->maxValue; break;
    default: return;  // D keeps its last content
    }
    KXNormalizeAccumulator(D, acc.get(), weightSum, 0.0f, hi);
}

// After a backward warp by k into D: the sub-pixel samples of the level added into the
// accumulator. Returns the weight sum to normalise by; below level 1 nothing is added and the
// sum 1 turns D into a zero image.
float AccumulateBlur::SubPixelSamples(float k)
{
    if (n < 1) return 1.0f;
    Add(1.0f, D);
    for (const SubPixelSample& q : kLevel2Samples) TakeSample(q, k);
    if (n != 3) return 3.0f;
    for (const SubPixelSample& q : kLevel3Samples) TakeSample(q, k);
    return 5.0f;
}

void AccumulateBlur::TakeSample(const SubPixelSample& q, float k)
{
    D->FillRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    F->OffsetFlow(q.dx, q.dy);
    Report(q.before);
    Backward(k, filterMode);
    Report(q.after);
    Add(0.5f, D);
}

FlowCarrier AccumulateBlur::MakeCarrier() const
{
    FlowCarrier c;
    c.packed = KXNewWorkImage(F->width, F->height, 4, kKXPixelFloat);
    c.moved = KXNewWorkImage(F->width, F->height, 4, kKXPixelFloat);
    c.holes = KXNewWorkImage(F->width, F->height, 1, kKXPixelU8);
    return c;
}

// Moves the flow along itself by `amount` with the call's forward-warp settings, so that each
// vector stays with the pixel it moves. `offset` (the half step of the splat methods) is a
// rounding aid of the splat, not motion: it is taken out of what is carried and out of the
// carrying field, and put back afterwards. Coverage below full is divided out; what nothing
// reached is filled from its surroundings. A uniform flow stays uniform. When given, *p is
// reported after each of the four operations.
void AccumulateBlur::CarryFlow(FlowCarrier& c, float amount, float offset, const float* p)
{
    if (F->channels != 2 || F->pixelType != kKXPixelFloat) return;
    KXImage* packed = c.packed.get();
    KXImage* moved = c.moved.get();
    KXImage* holes = c.holes.get();
    const int width = F->width;
    QNMP_ParallelRows(F->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* f = F->RowAs<float>(y);
            float* q = packed->RowAs<float>(y);
            for (int x = 0; x < width; ++x, f += 2, q += 4) {
                f[0] = f[0] - offset;
                f[1] = f[1] - offset;
                q[0] = f[0];
                q[1] = f[1];
                q[2] = 0.0f;
                q[3] = 1.0f;
            }
        }
    });
    if (p) Report(*p);
    // A refused warp (its message already written) leaves the flow where it was.
    const KXImage* from = Forward(moved, packed, amount) ? moved : packed;
    if (p) Report(*p);
    std::atomic<bool> anyHole{false};
    QNMP_ParallelRows(F->height, [&](int, bool, int first, int last) {
        bool hole = false;
        for (int y = first; y <= last; ++y) {
            float* f = F->RowAs<float>(y);
            const float* m = from->RowAs<float>(y);
            uint8_t* h = holes->RowAs<uint8_t>(y);
            for (int x = 0; x < width; ++x, f += 2, m += 4) {
                const float alpha = m[3];
                if (alpha > 0.0f) {
                    f[0] = m[0] / alpha + offset;
                    f[1] = m[1] / alpha + offset;
                    h[x] = 0;
                } else {
                    f[0] = f[1] = 0.0f;
                    h[x] = 255;
                    hole = true;
                }
            }
        }
        if (hole) anyHole.store(true);
    });
    if (p) Report(*p);
    if (anyHole.load()) F->FillHoles(holes, nullptr);
    if (p) Report(*p);
}

// Pixels whose alpha is below full filled from their surroundings (all of them where nothing
// landed).
void AccumulateBlur::FillHolesFromAlpha()
{
    if (D->channels != 4) return;
    KXImagePtr mask = KXNewWorkImage(D->width, D->height, 1, kKXPixelU8);
    CopyCHannelIntoCHannelScaled(mask.get(), 0, D, 3);
    mask->InvertMask();
    D->FillHoles(mask.get(), nullptr);
}

// ---- the methods ----------------------------------------------------------------------------

// D holds S carried a flow vectors along the flow, each step warping the previous result.
void AccumulateBlur::ForwardSteps(bool carryFlow)
{
    Report(0.1f);
    if (s >= std::fabs(a)) {
        Forward(D, S, a);
        Report(0.4f);
        return;
    }
    SignRule();
    F->Scale(s);
    FlowCarrier carrier;
    if (carryFlow) carrier = MakeCarrier();
    Report(0.2f);
    float p = 0.3f, r = a;
    for (;;) {
        Forward(D, S, sigma);
        const bool more = Remaining(r);
        if (more && carryFlow) CarryFlow(carrier, sigma, 0.0f, &p);
        ScaleToRemainder(r, F);
        Advance(p);
        if (!more) break;
        CopyBack();
        Advance(p);
    }
}

// Only the first step is supersampled; later steps use the flow with the offset the sampling
// left in it.
void AccumulateBlur::BackwardSteps()
{
    Report(0.1f);
    if (s >= std::fabs(a)) {
        if (n != 1) MakeAccumulator();
        Backward(-a, filterMode);
        Report(0.2f);
        if (n != 1) Normalise(SubPixelSamples(-a));
        Report(0.62f);
        return;
    }
    SignRule();
    F->Scale(s);
    Report(0.2f);
    if (n != 1) MakeAccumulator();
    Backward(-sigma, filterMode);
    Report(0.2f);
    if (n != 1) {
        Normalise(SubPixelSamples(-sigma));
        acc.reset();
    }
    float p = 0.3f, r = a;
    for (;;) {
        const bool more = Step(r, F);
        Advance(p);
        if (!more) break;
        CopyBack();
        Advance(p);
        Backward(-sigma, filterMode);
    }
}

// The images lie at a, a + s, a + 2s ... from the source, each smeared by half its flow; the one
// after which exactly one step remains, and the last, are not added.
void AccumulateBlur::BackwardTrail()
{
    if (s >= std::fabs(a)) {
        Backward(-a, filterMode);
        Report(0.1f);
        KXFlowMotionBlur(S, D, F, a, 1, 1, nullptr, false);
        Report(0.2f);
        KXCopyImage(D, S);
        Report(0.3f);
        return;
    }
    SignRule();
    Report(0.1f);
    MakeAccumulator();
    Report(0.15f);
    Backward(-sigma * a, filterMode);
    Smear();
    Add(1.0f, S);
    float w = 1.0f;
    Report(0.2f);
    float r = a - s;
    if (r > 0.0f) {
        float p = 0.3f;
        for (;;) {
            p += 0.01f;
            Report(p);
            Backward(-sigma * s, 1);
            Smear();
            p += 0.01f;
            Report(p);
            const bool more = Remaining(r);
            if (IsRemainder(r)) {
                F->Scale(r / s);
                Add(s / a, S);
                w += s / a;
                continue;
            }
            if (r > s) {
                Add(1.0f, S);
                w += 1.0f;
            }
            if (!more) break;
        }
    }
    Report(0.9f);
    Normalise(w);
    acc.reset();
}

// The unwarped source and every whole step averaged, the remainder step by its share; the warp
// after the remainder scaling is not added (the normalisation overwrites it).
void AccumulateBlur::ForwardTrail()
{
    Report(0.1f);
    if (s >= std::fabs(a)) {
        Forward(D, S, a);
        Report(0.2f);
        return;
    }
    SignRule();
    F->Scale(sigma * s);
    MakeAccumulator();
    Add(1.0f, S);
    float w = 1.0f;
    Report(0.2f);
    float r = a, p = 0.3f;
    for (;;) {
        Forward(D, S, 1.0f);
        const bool more = Remaining(r);
        Advance(p);
        if (IsRemainder(r)) {
            F->Scale(r / s);
            Report(p);
            Add(s / a, D);
            Report(p);
            w += std::fabs(s / a);
            continue;
        }
        if (!more) break;
        Add(1.0f, D);
        Report(p);
        w += 1.0f;
        CopyBack();
        p += 0.01f;
        Report(p);
    }
    Normalise(w);
    acc.reset();
}

// Gathers through the inverted flow, so every pixel of D is covered. A short amount still moves
// a whole step.
void AccumulateBlur::InvertedSteps()
{
    Report(0.1f);
    KXImagePtr holes = KXNewWorkImage(F->width, F->height, 1, kKXPixelU8);
    SignRule();
    F->Scale(s);
    KXImagePtr inverse = KXNewWorkImage(F->width, F->height, 2, kKXPixelFloat);
    KXImage::Clear(inverse.get());  // zero motion if the flow cannot be inverted
    inverse->InvertFlow(F, holes.get(), nullptr);
    Report(0.2f);
    if (!(a > 0.0f)) return;
    float p = 0.3f, r = a;
    for (;;) {
        KXWarpInverse(D, S, inverse.get(), sigma, edge, nullptr, filterMode);
        const bool more = Step(r, inverse.get());
        Advance(p);
        if (!more) break;
        CopyBack();
        Advance(p);
    }
}

// The half-step offset makes the truncating splat land on the pixel nearest each target. No
// progress is reported in here; each step only polls for an abort.
void AccumulateBlur::SplatSteps(bool fillHoles)
{
    const bool shortCase = fillHoles ? s > std::fabs(a) : s >= std::fabs(a);
    if (shortCase) {
        F->Scale(a);
        F->AddConstantsFloat(0.5f, 0.5f, 0.0f, 0.0f);
        KXSplatNearest(D, S, F);
        if (fillHoles) FillHolesFromAlpha();
        return;
    }
    SignRule();
    F->Scale(sigma * s);
    const float h = 0.5f * sigma * s;
    F->AddConstantsFloat(h, h, 0.0f, 0.0f);
    FlowCarrier carrier = MakeCarrier();
    float r = a;
    for (;;) {
        progress.Idle();  // an abort poll: the fraction stays where it was
        KXSplatNearest(D, S, F);
        const bool more = Remaining(r);
        // The flow already points the way of the motion: it is carried by 1.
        if (more) CarryFlow(carrier, 1.0f, h, nullptr);
        ScaleToRemainder(r, F);
        if (!more) break;
        CopyBack();
    }
    if (fillHoles) FillHolesFromAlpha();
}

void AccumulateBlur::SupersampledWarp()
{
    Report(0.1f);
    if (n != 1) MakeAccumulator();
    Backward(-a, filterMode);
    Report(0.2f);
    const float weightSum = n != 1 ? SubPixelSamples(-a) : 0.0f;
    Report(0.7f);
    if (n != 1) Normalise(weightSum);
}

}  // namespace

bool KXFlowAccumulateStepsTooMany(int method, float amount, float step)
{
    switch (method) {
    case 1: case 2: case 3: case 4: case 5: case 13: case 14: case 98: break;
    default: return false;
    }
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(amount)) return false;
    // While r stays below 2^24 s, one unit in r's last place is below 2 s, so r - s always
    // lowers r: the loop ends within 2^25 steps.
    return (double)std::fabs(amount) / (double)step > 16777216.0;
}

int KXFlowAccumulateBlur(KXImage* destination, KXImage* source, KXImage* flow, int method, float amount,
                         float step, int level, unsigned char edgeFlag, int writeRule, int gridStep,
                         int columnDirection, int rowDirection, int traversal, int bilinear,
                         unsigned char bigRender, int filterMode, float sharpenMode, QNIdleAndProgressClass* progress)
{
    if (!destination || !source || !flow || !destination->data || !source->data || !flow->data) return kKXErrInput;
    // A step of 0 would never end the stepping, and a non-finite amount never reach its end.
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(amount)) return kKXErrInput;
    if (KXFlowAccumulateStepsTooMany(method, amount, step)) return kKXErrInput;
    const ForwardSettings fwd{writeRule, gridStep, columnDirection, rowDirection, traversal, bilinear, bigRender != 0};
    try {
        AccumulateBlur blur(destination, source, flow, amount, step, level, edgeFlag, fwd, filterMode, progress);
        blur.Run(method);
        blur.Report(0.91f);
        const int code = destination->SharpenByMode(source, KXTruncInt32(sharpenMode));
        if (code != 0) return code;
        blur.Report(0.92f);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int KXFlowAccumulateBlurByMode(KXImage* destination, KXImage* source, KXImage* flow, float amount, int mode,
                               QNIdleAndProgressClass* progress, bool clearBorder)
{
    int method = 1, gridStep = 1, bilinear = 1;
    switch (mode) {
    case 0: gridStep = 2, bilinear = 0; break;
    case 2: method = 2, gridStep = 2, bilinear = 0; break;
    case 3: method = 2; break;
    default: break;
    }
    // Refused before the flow is touched.
    if (!std::isfinite(amount) || KXFlowAccumulateStepsTooMany(method, amount, 1.0f)) return kKXErrInput;
    if (clearBorder) KXZeroFlowBorder(flow);
    return KXFlowAccumulateBlur(destination, source, flow, method, amount, 1.0f, 1, clearBorder ? 1 : 0, 0, gridStep,
                                1, 1, 1, bilinear, 1, 1, 4.0f, progress);
}
