// Frame planning: which frames, tracking frames and mattes a render will ask for, worked out by
// the render's own set-up with requests recorded instead of fetches.
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/retime/qntempiro4_state.h"

void QNTempiroFrameRequests::Append(int requestKind, int frameNumber, int layerIndex)
{
    // A request that does not fit is dropped without a sign to the caller, and count stays where
    // it was.
    if (count < 0 || count >= kQNTempiroMaxRequests) return;
    kind[count] = requestKind;
    frame[count] = frameNumber;
    layer[count] = layerIndex;
    ++count;
}

// Finds the whole frames on both sides of a time: 3.25 gives 3 and 4, -0.25 gives -1 and 0. On
// false the outputs are not written.
bool QNTempiroFramesAround(float t, int* v, int* x)
{
    if (!std::isfinite(t)) return false;
    const double f = std::floor((double)t);
    // The upper bound itself is refused because x = v + 1 must still fit an int.
    if (f < -2147483648.0 || f >= 2147483647.0) return false;
    *v = KXTruncInt32(f);
    *x = *v + 1;
    return true;
}

bool QNTempiroRatesUsable(float inputRate, float outputRate)
{
    // The output rate may equal the minimum but the input rate must exceed it. A NaN fails either
    // comparison and is refused.
    return outputRate >= kQNTempiroMinRate && inputRate > kQNTempiroMinRate;
}

bool QNTempiroBlurApplies(float speed, float compensation)
{
    return speed > kQNTempiroStillSpeed && compensation > kQNTempiroNoCompensation;
}

// True when the output can be a plain source frame: the time falls on a whole frame, no foreground
// matte is shrunk, and no motion blur applies.
bool QNTempiroIsShortcut(float t0, float t1, int layerCount, const float* matteShrinks, float compensation)
{
    const double fraction = (double)t0 - std::floor((double)t0);
    // A time just under a whole frame has a fraction near 1, so the distance is tested on both
    // sides. For 7.5 it is 0.5 either way.
    if (fraction > kQNTempiroWholeFrameTolerance && 1.0 - fraction > kQNTempiroWholeFrameTolerance) return false;
    // The table has one entry per foreground layer, hence layerCount - 1; with a single layer it
    // is not read.
    if (layerCount > 1 && !FloatArrayAllZero(matteShrinks, layerCount - 1)) return false;
    if (QNTempiroBlurApplies(std::fabs(t0 - t1), compensation)) return false;
    return true;
}

namespace {

// One setting of two: by value, a per-layer table entry by entry.
template <class T>
bool SameSetting(const T& a, const T& b)
{
    return a == b;
}
// Arrays need this overload: the general one would compare their addresses, and two equal tables
// in different objects would count as different.
template <std::size_t N>
bool SameSetting(const float (&a)[N], const float (&b)[N])
{
    return !FloatArraysDiffer(a, b, (int)N);
}

// The fold stops at the first setting that differs.
template <class Fields, std::size_t... I>
bool SameSettings(const Fields& a, const Fields& b, std::index_sequence<I...>)
{
    return (SameSetting(std::get<I>(a), std::get<I>(b)) && ...);
}

}  // namespace

// Only what Fields() lists takes part, so a new setting must be added there to count in the
// comparison.
bool operator==(const QNTempiroFlowSettings& a, const QNTempiroFlowSettings& b)
{
    const auto fa = a.Fields(), fb = b.Fields();
    return SameSettings(fa, fb, std::make_index_sequence<std::tuple_size<decltype(fa)>::value>{});
}

// Lets the host's frame kinds override the render's settings. The time must still count frames, so
// this has to run before interlaced input doubles it.
void QNTempiro4Internal::ApplyFrameKinds(QNTempiro4* engine, float t0, int inputFieldMode, int* motionMode, int* method,
                                         int* keepFlows)
{
    // Interlaced input looks half a frame ahead: from 3.25 it compares frame 3 with itself (3.75),
    // while progressive input compares 3 with 4.
    const float step = inputFieldMode != 0 ? 0.5f : 1.0f;
    const int k0 = engine->GetFrameKind(std::floor(t0));
    const int k1 = engine->GetFrameKind(std::floor(t0 + step));
    if (k0 != k1 || k0 == 3) {
        *motionMode = 0;
        *method = 0;
        *keepFlows = 0;
    }
    // Tested last so that it wins: a kind 4 frame followed by another kind first gets method 0
    // above and ends with method 1.
    if (k0 == 4) {
        *motionMode = 0;
        *method = 1;
        *keepFlows = 0;
    }
}

// Fills in plain values for what the caller does not give: progressive fields, equal rates, no
// matte shrink and a sensitivity of 1 for each layer.
int QNTempiro4::DescribeFrameNeeds(QNTempiroFrameRequests* requests, float outputTime, float nextOutputTime,
                                   QNImage* output, int motion, int method, float compensation, int fine,
                                   int trackSource, int foregroundLayers)
{
    if (!internal) return 1;
    // The limit is one below the table size because the background takes a slot as well.
    if (foregroundLayers < 0 || foregroundLayers >= kQNTempiroMaxLayers) return kKXErrInput;
    float shrinks[kQNTempiroMaxLayers] = {};
    float sensitivities[kQNTempiroMaxLayers];
    for (float& s : sensitivities) s = 1.0f;
    return internal->DescribeFrameNeeds(this, requests, outputTime, nextOutputTime, output, 0, kQNTempiroDefaultRate, 0,
                                        kQNTempiroDefaultRate, motion,
                                        method, compensation, fine, trackSource, 1, 1.0f, foregroundLayers, shrinks,
                                        sensitivities);
}

namespace
{

// A source time that names no frame.
struct UnusableTime {
};

// Both source times of an output and the next one, through the host's mapping.
void ReadSourceTimes(QNTempiro4* engine, float outputTime, float nextOutputTime, float* t0, float* t1)
{
    *t0 = 0.0f;
    *t1 = 0.0f;
    KXThrowIfError(engine->GetSourceTime(t0, outputTime));
    KXThrowIfError(engine->GetSourceTime(t1, nextOutputTime));
    // A time that is not finite takes a different way out from a host error: the plan is emptied
    // and an input error returned, whereas a KXErr keeps the requests made so far.
    if (!std::isfinite(*t0) || !std::isfinite(*t1)) throw UnusableTime{};
}

}  // namespace

int QNTempiro4Internal::DescribeFrameNeeds(QNTempiro4* engine, QNTempiroFrameRequests* requests, float outputTime,
                                           float nextOutputTime, QNImage* output, int inputFieldMode, float inputRate,
                                           int outputFieldMode, float outputRate, int newMotionMode, int method,
                                           float blurCompensation, int newQuality, int trackSource, int keepFlows,
                                           float, int foregroundLayers, const float* matteShrinks, const float*)
{
    // The layer tables hold ten layers and the request list the largest plan of ten.
    if (foregroundLayers < 0 || foregroundLayers >= kQNTempiroMaxLayers) return kKXErrInput;
    if (!requests || !QNImage::ImageOf(output)) return kKXErrInput;
    const int n = foregroundLayers;
    requests->count = 0;
    layerCount = n + 1;
    float shrinks[kQNTempiroMaxLayers] = {};
    // Copied into a zeroed table; with no foreground layers matteShrinks is not read and may be
    // null.
    for (int i = 0; i < n; ++i) shrinks[i] = matteShrinks[i];
    try {
        float t0, t1;
        ReadSourceTimes(engine, outputTime, nextOutputTime, &t0, &t1);
        ApplyFrameKinds(engine, t0, inputFieldMode, &newMotionMode, &method, &keepFlows);
        SetSize(engine, output, inputFieldMode, inputRate, outputFieldMode, outputRate, newMotionMode, method,
                blurCompensation, newQuality);
        if (!QNTempiroRatesUsable(inputRate, outputRate)) throw kKXErrInput;

        const int passes = outputFieldMode != 0 ? 2 : 1;
        const int k = trackSource == 1 ? kQNTempiroSourceFrame : kQNTempiroTrackFrame;
        // Declared outside the loop because the release of the level images after it uses the
        // value of the last pass.
        bool shortcut = true;
        for (int pass = 0; pass < passes; ++pass) {
            // Each output field gets its own times, half an output frame apart: for output time 10
            // the first pass reads 10 and 10.5, the second 10.5 and 11.
            if (outputFieldMode != 0)
                ReadSourceTimes(engine, outputTime + 0.5f * (float)pass, outputTime + 0.5f * (float)(pass + 1), &t0,
                                &t1);
            if (inputFieldMode != 0) {
                // The doubling does not build up over passes, since a render with two passes reads
                // fresh times at the top of each.
                t0 *= 2.0f;  // the times then count fields
                t1 *= 2.0f;
            }
            int v, x;
            // t1 is tested again because the doubling can overflow it to infinity; t0 is tested by
            // QNTempiroFramesAround.
            if (!std::isfinite(t1) || !QNTempiroFramesAround(t0, &v, &x)) throw UnusableTime{};
            // Decided while the times still count fields, so frame time 2.5, which is field 5,
            // counts as whole.
            shortcut = QNTempiroIsShortcut(t0, t1, layerCount, shrinks, engine->blurCompensation);
            if (inputFieldMode != 0) {
                // Fields 5 and 6 become frames 2 and 3, but fields 4 and 5 both become frame 2, so
                // the same frame may be requested twice.
                v /= 2;  // frame numbers, as the fetches ask for them
                x /= 2;
            }
            // When the layer range holds a single layer, the plain path below is passed over even
            // without motion, so the mattes are still requested.
            const bool oneFrameOnly = layerCount >= 2 && engine->GetLastLayer() == engine->GetFirstLayer();
            if ((newMotionMode == kQNTempiroNoMotion || shortcut) && !oneFrameOnly) {
                requests->frameSetCode = 2;
                requests->matteCount = 0;
                requests->Append(kQNTempiroSourceFrame, v, -1);
                requests->Append(kQNTempiroSourceFrame, x, -1);
            } else if (layerCount == 1) {
                requests->frameSetCode = 2;
                requests->matteCount = 0;
                requests->Append(k, v, -1);
                requests->Append(k, x, -1);
                // With trackSource 0 the moved frames differ from the tracked ones, so both pairs
                // are listed.
                if (trackSource == 0) {
                    requests->Append(kQNTempiroSourceFrame, v, -1);
                    requests->Append(kQNTempiroSourceFrame, x, -1);
                }
            } else {
                requests->Append(k, v, -1);
                requests->Append(k, x, -1);
                if (trackSource != 0) {
                    requests->frameSetCode = 2;
                } else {
                    requests->frameSetCode = 4;
                    requests->Append(kQNTempiroSourceFrame, v, -1);
                    requests->Append(kQNTempiroSourceFrame, x, -1);
                }
                // The matte count and set code describe one pass and are set anew, not summed,
                // while the request list grows over both. Three foreground layers with trackSource
                // 0 give a matte count of 6 and 10 requests per pass.
                requests->matteCount = 2 * n;
                for (int j = 0; j < n; ++j) {
                    requests->Append(kQNTempiroMatte, v, j);
                    requests->Append(kQNTempiroMatte, x, j);
                }
            }
        }
        if (shortcut || keepFlows == 0) FreeLevelImages();
    } catch (KXErr) {
        // The plan ends quietly with what it has; the caches may not fit what it set up.
        FreeLevelImages();
    } catch (UnusableTime) {
        // Requests from an earlier pass are discarded too, so the caller never gets half a plan
        // together with the error.
        FreeLevelImages();
        requests->count = 0;
        return kKXErrInput;
    }
    // Also reached after a KXErr, so 0 does not prove that the plan is complete.
    return 0;
}
