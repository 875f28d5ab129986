/*
 * Plays the host side of a retiming engine for tests: it keeps copies of frames, mattes and
 * vectors, lends handles to them and keeps accounts of what comes back. Images enter through
 * Store, which lays them out in the host's layout and takes a snapshot. Image requests go through
 * Serve, where a scripted answer can replace the stored image, and returns go through Release.
 * Both work on the list of lent handles, from which the closing reports tell what is missing,
 * wrongly returned or written to. Tracking sets are lent as plain arrays with a list of their own.
 */
#include "tests/support/fake_retime_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmem.h"

namespace
{

// The host's own allocations go past the memory layer's hooks: a test's counting or failing
// hooks are meant for the engine.
class HostMemoryScope
{
public:
    // Scopes may nest: NewOutput calls Wrap with its own scope open, so the inner one saves and
    // restores null hooks and the outer one then brings back the test's.
    HostMemoryScope() : userData(gUserRefCon), allocHook(gUserMallocFunc), freeHook(gUserFreeFunc)
    {
        KXRegisterUserMemFuncs(nullptr, nullptr, nullptr);
    }
    ~HostMemoryScope() { KXRegisterUserMemFuncs(userData, allocHook, freeHook); }
    HostMemoryScope(const HostMemoryScope&) = delete;
    HostMemoryScope& operator=(const HostMemoryScope&) = delete;

private:
    void* userData;
    KXUserMallocFunc allocHook;
    KXUserFreeFunc freeHook;
};

const char* SlotName(FakeRetimeHost::Slot slot)
{
    switch (slot) {
    case FakeRetimeHost::kSourceFrame:
        return "source frame";
    case FakeRetimeHost::kTrackFrame:
        return "tracking frame";
    case FakeRetimeHost::kMatte:
        return "matte";
    case FakeRetimeHost::kForwardVectors:
        return "forward vectors";
    case FakeRetimeHost::kBackwardVectors:
        return "backward vectors";
    default:
        return "?";
    }
}

// Indexed by RGBA component: entry 0 is the place of red within a pixel, whatever order the pixel
// is stored in.
std::array<int, 4> PositionsOf(QNImage* handle)
{
    return {handle->RedPosition(), handle->GreenPosition(), handle->BluePosition(), handle->AlphaPosition()};
}

// Stays within 0.25..0.75 (0.5 plus or minus 0.15 and 0.1), so integer pixel types do not clip it.
float BackgroundTexture(int x, int y, int c)
{
    return (float)(0.5 + 0.15 * std::sin(0.31 * x + 0.7 * c) * std::cos(0.23 * y - 0.4 * c) +
                   0.1 * std::sin(0.11 * (x + y) + c));
}

// Takes coordinates relative to the square's corner, so the pattern travels with the square.
// Values stay within 0.2..0.8.
float SquareTexture(double u, double v, int c)
{
    return (float)(0.5 + 0.3 * std::sin(0.5 * u + 1.3 + c) * std::sin(0.45 * v + 0.6 * c));
}

void WriteScaled(KXImage& image, int x, int y, int c, float v)
{
    // Scales a 0..1 value to the pixel type's range. Integer types round to nearest first: with a
    // maxValue of 255, 0.5 gives 127.5 and is written as 128.
    double value = (double)v * image.maxValue;
    if (image.pixelType != kKXPixelFloat) value = std::floor(value + 0.5);
    KXWriterForType(image.pixelType)(image.PixelAddress(x, y) + (ptrdiff_t)c * image.bytesPerComponent, (float)value);
}

}  // namespace

// ---- the scene --------------------------------------------------------------------------------

bool FakeMovingSquare::Inside(int x, int y, float t) const
{
    // The corner moves linearly with t and the far edges are excluded: a left edge at 2.5 with
    // size 4 covers columns 3 to 6.
    const float l = left + dx * t, tp = top + dy * t;
    return x >= l && x < l + size && y >= tp && y < tp + size;
}

float FakeMovingSquare::Value(int x, int y, int c, float t) const
{
    // Alpha is full everywhere, inside the square and outside.
    if (c == 3) return 1.0f;
    if (Inside(x, y, t)) return SquareTexture(x - (left + dx * t), y - (top + dy * t), c);
    return BackgroundTexture(x, y, c);
}

void FakeMovingSquare::Render(KXImage& frame, float t) const
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < frame.channels; ++c) WriteScaled(frame, x, y, c, Value(x, y, c, t));
}

// A hard-edged matte from the same Inside test as Render, so it matches the square's pixels
// exactly at each t.
void FakeMovingSquare::RenderMatte(KXImage& matte, float t) const
{
    for (int y = 0; y < matte.height; ++y)
        for (int x = 0; x < matte.width; ++x) WriteScaled(matte, x, y, 0, Inside(x, y, t) ? 1.0f : 0.0f);
}

// ---- images -------------------------------------------------------------------------------------

FakeRetimeHost::Layout FakeRetimeHost::BGRA(int rowOrder, int padBytes)
{
    // position[c] is the place of RGBA component c in the stored pixel: red goes to 2, green to 1,
    // blue to 0, and alpha stays at 3.
    Layout l;
    l.rowOrder = rowOrder;
    l.position = {2, 1, 0, 3};
    l.padBytes = padBytes;
    return l;
}

FakeRetimeHost::FakeRetimeHost() {}

FakeRetimeHost::~FakeRetimeHost()
{
    // Released handles are deleted here too, as Release only marks them. The handles were made
    // inside such a scope, so they are deleted inside one.
    HostMemoryScope scope;
    for (Lent& l : lent) delete l.handle;
    for (QNImage* h : outputs) delete h;
}

// Copies RGBA or single-channel content into a buffer with the given row order, component order
// and padding. The returned pointer stays good as storage grows, since the vector moves only the
// owning pointers and not the objects.
FakeRetimeHost::Stored* FakeRetimeHost::Store(const KXImage& content, const Layout& how, const std::string& name)
{
    auto s = std::make_unique<Stored>();
    s->width = content.width;
    s->height = content.height;
    s->channels = content.channels;
    s->depth = content.pixelType;
    s->layout = how;
    s->name = name;
    const int bpc = KXBytesPerComponent(content.pixelType);
    // Padding is counted in bytes: 10 pixels of 4 one-byte components with 8 bytes of padding give
    // 48.
    s->rowBytes = (ptrdiff_t)content.width * content.channels * bpc + how.padBytes;
    // The fill value remains in the row padding, so a write there also shows up against the
    // snapshot.
    s->bytes.assign((size_t)s->rowBytes * (size_t)(content.height > 0 ? content.height : 0), 0xC3);
    for (int y = 0; y < content.height; ++y) {
        // Row order 0 stores the bottom row first: with height 24, row 0 of the content goes to
        // stored row 23.
        const int storedRow = how.rowOrder == 0 ? content.height - 1 - y : y;
        uint8_t* row = s->bytes.data() + (ptrdiff_t)storedRow * s->rowBytes;
        for (int x = 0; x < content.width; ++x)
            for (int c = 0; c < content.channels; ++c) {
                // Only 4-channel pixels are reordered; a matte's single component stays at 0,
                // although its layout still lists four positions.
                const int at = content.channels == 4 ? how.position[c] : c;
                std::memcpy(row + ((ptrdiff_t)x * content.channels + at) * bpc,
                            content.PixelAddress(x, y) + (ptrdiff_t)c * bpc, (size_t)bpc);
            }
    }
    // Taken once the pixels are in place; Release and ExpectUntouched compare the buffer with it
    // to find writes.
    s->snapshot = s->bytes;
    storage.push_back(std::move(s));
    return storage.back().get();
}

void FakeRetimeHost::SetSourceFrame(int frame, const KXImage& content)
{
    EXPECT_EQ(content.channels, 4);
    // Setting a frame again replaces only the map entry. The earlier copy stays in storage, so
    // handles already lent keep their buffer.
    sourceFrames[frame] = Store(content, layout, "source frame " + std::to_string(frame));
}

void FakeRetimeHost::SetTrackFrame(int frame, const KXImage& content)
{
    EXPECT_EQ(content.channels, 4);
    trackFrames[frame] = Store(content, layout, "tracking frame " + std::to_string(frame));
}

void FakeRetimeHost::SetMatte(int frame, int layer, const KXImage& content)
{
    EXPECT_EQ(content.channels, 1);
    mattes[{frame, layer}] =
        Store(content, layout, "matte " + std::to_string(frame) + " of layer " + std::to_string(layer));
}

void FakeRetimeHost::SetForwardVectors(int frame, const KXImage& content, float maxDisplacement)
{
    // Vector images keep their components in the order 0 to 3 even when the host's frames are
    // BGRA; row order and padding still follow the host's layout.
    Layout rgba = layout;
    rgba.position = {0, 1, 2, 3};
    Stored* s = Store(content, rgba, "forward vectors " + std::to_string(frame));
    s->maxDisplacement = maxDisplacement;
    forwardVectors[frame] = s;
}

void FakeRetimeHost::SetBackwardVectors(int frame, const KXImage& content, float maxDisplacement)
{
    Layout rgba = layout;
    rgba.position = {0, 1, 2, 3};
    Stored* s = Store(content, rgba, "backward vectors " + std::to_string(frame));
    s->maxDisplacement = maxDisplacement;
    backwardVectors[frame] = s;
}

void FakeRetimeHost::AddMovingSquare(const FakeMovingSquare& scene, int first, int last, int depth, bool trackFramesToo,
                                     int matteLayer)
{
    // Declared before the images, so it is destroyed after them and their memory is released with
    // the hooks still off.
    HostMemoryScope scope;
    KXImage frame(scene.width, scene.height, 4, depth, 0);
    KXImage matte(scene.width, scene.height, 1, depth, 0);
    // The last frame is included, and a negative matteLayer adds no mattes. One buffer serves all
    // the frames because Store copies it.
    for (int f = first; f <= last; ++f) {
        scene.Render(frame, (float)f);
        SetSourceFrame(f, frame);
        if (trackFramesToo) SetTrackFrame(f, frame);
        if (matteLayer >= 0) {
            scene.RenderMatte(matte, (float)f);
            SetMatte(f, matteLayer, matte);
        }
    }
}

// Makes a new handle for each call, so one stored image can be lent several times and each loan is
// accounted for by itself. A null Stored gives an allocated handle with no image set, which is
// what an empty answer lends.
QNImage* FakeRetimeHost::Wrap(Stored* s)
{
    HostMemoryScope scope;
    QNImage* h = new QNImage();
    h->Allocate();
    if (s) {
        if (s->channels == 4)
            h->SetImage4Channel(s->bytes.data(), s->width, s->height, s->rowBytes, s->layout.rowOrder, s->depth, 1, 1,
                                s->layout.position[0], s->layout.position[1], s->layout.position[2],
                                s->layout.position[3]);
        else
            h->SetImage1Channel(s->bytes.data(), s->width, s->height, s->rowBytes, s->layout.rowOrder, s->depth);
    }
    return h;
}

QNImage* FakeRetimeHost::NewOutput(int width, int height, int depth, int channels)
{
    HostMemoryScope scope;
    KXImage blank(width, height, channels, depth, 0);
    // A recognisable non-zero pattern, so that a test can tell pixels the engine left unwritten
    // from pixels written as 0.
    std::memset(blank.data, 0x5A, (size_t)blank.rowBytes * (size_t)height);
    // ExpectUntouched skips buffers by this name, since outputs are meant to be written. They also
    // go to a list apart from the lent handles, so they do not count as outstanding.
    Stored* s = Store(blank, layout, "output");
    QNImage* h = Wrap(s);
    outputs.push_back(h);
    return h;
}

// Undoes the handle's component order, so target receives plain RGBA. Size, pixel type and channel
// count must match, because the components are copied as bytes without conversion; a mismatch
// fails the test and leaves target as it was.
void FakeRetimeHost::CopyRGBA(QNImage* handle, KXImage* target)
{
    KXImage* img = QNImage::ImageOf(handle);
    ASSERT_TRUE(img != nullptr);
    ASSERT_TRUE(img->width == target->width && img->height == target->height && img->pixelType == target->pixelType &&
                (img->channels == target->channels));
    const std::array<int, 4> pos = PositionsOf(handle);
    const int bpc = img->bytesPerComponent;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            for (int c = 0; c < target->channels; ++c) {
                const int at = img->channels == 4 ? pos[c] : c;
                std::memcpy(target->PixelAddress(x, y) + (ptrdiff_t)c * bpc, img->PixelAddress(x, y) + at * bpc,
                            (size_t)bpc);
            }
}

float FakeRetimeHost::ComponentRGBA(QNImage* handle, int x, int y, int c)
{
    KXImage* img = QNImage::ImageOf(handle);
    // NaN compares unequal to every value, so an equality check on a handle without an image fails
    // instead of matching by chance.
    if (!img) return NAN;
    const int at = img->channels == 4 ? PositionsOf(handle)[c] : c;
    return img->reader(img->PixelAddress(x, y) + (ptrdiff_t)at * img->bytesPerComponent);
}

// ---- scripted answers and lending ---------------------------------------------------------------

void FakeRetimeHost::Script(Slot slot, int frame, Answer answer, int layer)
{
    // Only mattes keep their layer in the key. The other slots are stored under -1, the layer
    // their Get calls pass to Serve, so a layer given for them has no effect.
    scripts[{(int)slot, frame, slot == kMatte ? layer : -1}] = answer;
}

// Answers every image request. A scripted answer takes precedence over the stored image, and a
// handle that is lent gets an entry in the list, which Release later marks.
int FakeRetimeHost::Serve(Slot slot, int frame, int layer, Stored* image, QNImage** out)
{
    *out = nullptr;
    // Logged before the answer is chosen, so Fetches also counts requests that fail or return
    // nothing.
    requests.push_back({slot, frame, layer});
    auto it = scripts.find({(int)slot, frame, layer});
    if (it != scripts.end()) {
        switch (it->second.kind) {
        // Neither a code nor a null answer lends anything: the output stays null and there is
        // nothing to give back.
        case Answer::kCode:
            return it->second.code;
        case Answer::kNull:
            return 0;
        // Success with a handle that holds no image. It is lent like the others, so the engine
        // still has to release it.
        case Answer::kEmpty:
            image = nullptr;
            break;
        // A zeroed image two pixels larger each way, so a stored 32x24 frame comes back as 34x26.
        // Where nothing is stored it is 16x16 of 8-bit pixels, with one channel for a matte and
        // four otherwise. It goes through Store, so writes to it are noticed as well.
        case Answer::kWrongSize: {
            HostMemoryScope scope;
            const int w = image ? image->width + 2 : 16, h = image ? image->height + 2 : 16;
            const int ch = image ? image->channels : (slot == kMatte ? 1 : 4);
            KXImage blank(w, h, ch, image ? image->depth : kKXPixelU8, 0);
            std::memset(blank.data, 0, (size_t)blank.rowBytes * (size_t)h);
            image = Store(blank, image ? image->layout : layout,
                          std::string("wrong-size ") + SlotName(slot) + " " + std::to_string(frame));
            break;
        }
        }
        *out = Wrap(image);
        lent.push_back({*out, slot, image, false});
        return 0;
    }
    // This is reported as success with a null output, so callers have to check the pointer as well
    // as the code.
    if (!image) return 0;  // nothing at that frame
    *out = Wrap(image);
    lent.push_back({*out, slot, image, false});
    return 0;
}

// Gives back a frame, matte or vector image; slotA and slotB are the kinds the calling operation
// accepts. Misuse is not returned as an error but recorded in faults, so it comes to light in
// ReleaseReport.
int FakeRetimeHost::Release(QNImage* handle, Slot slotA, Slot slotB)
{
    if (!handle) {
        ++nullReleases;
        return 0;
    }
    // Entries stay in the list after release and their handles live until the destructor. A
    // handle's address is therefore not reused by a later loan, and a second return can be told
    // from an unknown handle.
    for (Lent& l : lent) {
        if (l.handle != handle) continue;
        const std::string what = l.image ? l.image->name : std::string("empty ") + SlotName(l.slot);
        if (l.released) {
            faults.push_back(what + " given back twice");
            return 0;
        }
        // A return through the wrong operation is a fault but still ends the loan, so it is not
        // reported again as outstanding.
        if (l.slot != slotA && l.slot != slotB) faults.push_back(what + " given back through another operation");
        l.released = true;
        // Counted under the kind that was lent, not under the operation it came back through.
        ++releases[l.slot];
        if (l.image && l.image->bytes != l.image->snapshot) written.push_back(what + " was written");
        return 0;
    }
    faults.push_back("a handle the host never lent was given back");
    return 0;
}

namespace
{
template <class Map, class Key>
FakeRetimeHost::Stored* Find(const Map& m, const Key& k)
{
    // A missing key gives null, which Serve takes as nothing stored.
    auto it = m.find(k);
    return it == m.end() ? nullptr : it->second;
}
}  // namespace

int FakeRetimeHost::GetSourceFrame(QNImage** out, int frame)
{
    return Serve(kSourceFrame, frame, -1, Find(sourceFrames, frame), out);
}

int FakeRetimeHost::GetTrackFrame(QNImage** out, int frame)
{
    return Serve(kTrackFrame, frame, -1, Find(trackFrames, frame), out);
}

// Source and tracking frames share this one release operation, so both kinds are accepted.
int FakeRetimeHost::ReleaseFrame(QNImage* frame) { return Release(frame, kSourceFrame, kTrackFrame); }

int FakeRetimeHost::GetMatte(QNImage** out, int frame, int layer)
{
    return Serve(kMatte, frame, layer, Find(mattes, std::make_pair(frame, layer)), out);
}

int FakeRetimeHost::ReleaseMatte(QNImage* matte) { return Release(matte, kMatte, kMatte); }

int FakeRetimeHost::GetForwardVectors(QNImage** out, float* maxDisplacement, int frame)
{
    Stored* s = Find(forwardVectors, frame);
    const int code = Serve(kForwardVectors, frame, -1, s, out);
    // The displacement is written only along with a handle. A scripted empty image can be lent
    // where no vectors are stored, hence the test of s; a wrong-size image still comes with the
    // stored vectors' value.
    if (code == 0 && *out && s) *maxDisplacement = s->maxDisplacement;
    return code;
}

int FakeRetimeHost::GetBackwardVectors(QNImage** out, float* maxDisplacement, int frame)
{
    Stored* s = Find(backwardVectors, frame);
    const int code = Serve(kBackwardVectors, frame, -1, s, out);
    if (code == 0 && *out && s) *maxDisplacement = s->maxDisplacement;
    return code;
}

int FakeRetimeHost::ReleaseForwardVectors(QNImage* image) { return Release(image, kForwardVectors, kForwardVectors); }

int FakeRetimeHost::ReleaseBackwardVectors(QNImage* image)
{
    return Release(image, kBackwardVectors, kBackwardVectors);
}

// ---- settings -------------------------------------------------------------------------------------

int FakeRetimeHost::GetSourceTime(float* out, float outputTime)
{
    sourceTimeQueries.push_back(outputTime);
    // A non-zero answer is returned as the result and leaves the output unwritten; the query has
    // been logged by then.
    if (sourceTimeAnswer != 0) return sourceTimeAnswer;
    *out = sourceTime(outputTime);
    return 0;
}

int FakeRetimeHost::GetBackgroundSensitivity(float* out, float)
{
    // The result tells whether a value was supplied: 0 leaves the output as the caller had it, 1
    // means it was set. The layer settings and the motion blur amount follow the same rule.
    if (!backgroundSensitivity) return 0;
    *out = *backgroundSensitivity;
    return 1;
}

int FakeRetimeHost::GetLayerSensitivity(float* out, int layer, float)
{
    auto it = layerSensitivity.find(layer);
    if (it == layerSensitivity.end()) return 0;
    *out = it->second;
    return 1;
}

int FakeRetimeHost::GetLayerMatteShrink(float* out, int layer, float)
{
    auto it = layerMatteShrink.find(layer);
    if (it == layerMatteShrink.end()) return 0;
    *out = it->second;
    return 1;
}

void FakeRetimeHost::GetLayerUseFlow(bool* out, int layer, float)
{
    // There is no result to say that a setting is missing, so the output is written in either
    // case, with true as the default.
    auto it = layerUseFlow.find(layer);
    *out = it == layerUseFlow.end() ? true : it->second;
}

void FakeRetimeHost::GetBackgroundUseFlow(bool* out, float) { *out = backgroundUseFlow ? *backgroundUseFlow : true; }

int FakeRetimeHost::GetFrameKind(float frame)
{
    frameKindQueries.push_back(frame);
    // A fractional time takes the kind of the whole frame below it: 3.7 looks up frame 3. The log
    // keeps the unrounded time.
    auto it = frameKinds.find(KXFloorInt32(frame));
    return it == frameKinds.end() ? 0 : it->second;
}

// Without a value set by the test, the base class's own default answers, so tests can exercise
// that too.
int FakeRetimeHost::GetLastLayer() { return lastLayer ? *lastLayer : QNTempiro4::GetLastLayer(); }
int FakeRetimeHost::GetFirstLayer() { return firstLayer ? *firstLayer : QNTempiro4::GetFirstLayer(); }

// Each pair is x0, y0, x1, y1 and is split into four parallel arrays. Every call appends one set,
// and its index is its place in the order of adding.
void FakeRetimeHost::AddTrackingSet(int layer, const std::vector<std::array<float, 4>>& pairs,
                                    std::array<unsigned char, 3> colour)
{
    TrackingSet s;
    for (const auto& p : pairs) {
        s.x0.push_back(p[0]);
        s.y0.push_back(p[1]);
        s.x1.push_back(p[2]);
        s.y1.push_back(p[3]);
    }
    s.colour = colour;
    trackingSets[layer].push_back(s);
}

int FakeRetimeHost::GetTrackingSetCount(int layer, float frameFrom, float frameTo)
{
    trackingCountQueries.push_back({(float)layer, frameFrom, frameTo});
    auto it = trackingSets.find(layer);
    return it == trackingSets.end() ? 0 : (int)it->second.size();
}

int FakeRetimeHost::GetTrackingSet(int layer, int set, float frameFrom, float frameTo, int* count, float** x0,
                                   float** y0, float** x1, float** y1)
{
    // Logged first, so refused queries are recorded too. The outputs are then cleared, so any
    // failure below leaves a count of 0 and null arrays.
    trackingSetQueries.push_back({(float)layer, (float)set, frameFrom, frameTo});
    *count = 0;
    *x0 = *y0 = *x1 = *y1 = nullptr;
    if (trackingSetAnswer != 0) return trackingSetAnswer;
    auto it = trackingSets.find(layer);
    if (it == trackingSets.end() || set < 0 || set >= (int)it->second.size()) return 5;
    const TrackingSet& s = it->second[(size_t)set];
    // Each call lends a fresh copy, so engine writes do not reach the stored set, and two loans of
    // the same set have different addresses for ReleaseTrackingSet to match.
    auto arrays = std::make_unique<LentArrays>();
    arrays->x0 = s.x0;
    arrays->y0 = s.y0;
    arrays->x1 = s.x1;
    arrays->y1 = s.y1;
    // This has to come before data() is read, as reserving can move the storage. It also gives an
    // empty set an address of its own, by which its release is recognised.
    for (auto* v : {&arrays->x0, &arrays->y0, &arrays->x1, &arrays->y1}) v->reserve(1);  // never a null array
    *count = (int)s.x0.size();
    *x0 = arrays->x0.data();
    *y0 = arrays->y0.data();
    *x1 = arrays->x1.data();
    *y1 = arrays->y1.data();
    // Moving the owning pointer leaves the four vectors in place, so the addresses just handed out
    // remain valid until the set is released.
    lentArrays.push_back(std::move(arrays));
    return 0;
}

void FakeRetimeHost::ReleaseTrackingSet(float* x0, float* y0, float* x1, float* y1)
{
    for (auto it = lentArrays.begin(); it != lentArrays.end(); ++it) {
        LentArrays& a = **it;
        // The x0 address alone identifies the loan; the other three must then belong to the same
        // one. A mixed-up return is recorded as a fault but still ends the loan and frees its
        // arrays.
        if (a.x0.data() != x0) continue;
        if (a.y0.data() != y0 || a.x1.data() != x1 || a.y1.data() != y1)
            faults.push_back("tracking arrays given back mixed up");
        lentArrays.erase(it);
        return;
    }
    // Four nulls count as a harmless release of nothing. They cannot match a loan above, since
    // lent arrays are non-null.
    if (!x0 && !y0 && !x1 && !y1) {
        ++nullReleases;
        return;
    }
    faults.push_back("tracking arrays the host never lent were given back");
}

void FakeRetimeHost::GetOverlayColor(int layer, int set, float frame, unsigned char* r, unsigned char* g,
                                     unsigned char* b)
{
    auto it = trackingSets.find(layer);
    // An unknown layer or set gets the base class's colour.
    if (it == trackingSets.end() || set < 0 || set >= (int)it->second.size()) {
        QNTempiro4::GetOverlayColor(layer, set, frame, r, g, b);
        return;
    }
    const auto& c = it->second[(size_t)set].colour;
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

int FakeRetimeHost::GetVectorScale(float* sx, float* sy, int frame)
{
    vectorScaleQueries.push_back(frame);
    // On a non-zero answer both scales are left unwritten.
    if (vectorScaleAnswer != 0) return vectorScaleAnswer;
    *sx = vectorScaleX;
    *sy = vectorScaleY;
    return 0;
}

int FakeRetimeHost::GetMotionBlurAmount(float* out, float)
{
    if (!motionBlurAmount) return 0;
    *out = *motionBlurAmount;
    return 1;
}

// ---- accounts ---------------------------------------------------------------------------------------

int FakeRetimeHost::Fetches(Slot slot) const
{
    int n = 0;
    for (const Request& r : requests) n += r.slot == slot;
    return n;
}

int FakeRetimeHost::Fetches(Slot slot, int frame, int layer) const
{
    int n = 0;
    // The layer matters only for mattes; for the other slots the argument is ignored.
    for (const Request& r : requests) n += r.slot == slot && r.frame == frame && (slot != kMatte || r.layer == layer);
    return n;
}

int FakeRetimeHost::Outstanding() const
{
    // Adds the tracking sets still held to the image handles not yet released. Released sets leave
    // their list while released handles stay in theirs, hence a size for one and a count for the
    // other.
    int n = (int)lentArrays.size();
    for (const Lent& l : lent) n += !l.released;
    return n;
}

// Empty when every loan came back correctly. Null releases do not appear, and writes to lent
// buffers are left to ExpectUntouched.
std::string FakeRetimeHost::ReleaseReport() const
{
    std::ostringstream s;
    for (const Lent& l : lent)
        if (!l.released)
            s << (l.image ? l.image->name : std::string("empty ") + SlotName(l.slot)) << " not given back\n";
    if (!lentArrays.empty()) s << lentArrays.size() << " tracking sets not given back\n";
    for (const std::string& f : faults) s << f << "\n";
    return s.str();
}

void FakeRetimeHost::ExpectAllReleased() const
{
    const std::string report = ReleaseReport();
    // Records a failure without ending the test, so later checks still run.
    if (!report.empty()) ADD_FAILURE() << "retiming host's accounts:\n" << report;
}

void FakeRetimeHost::ExpectUntouched() const
{
    std::ostringstream s;
    // Writes noticed at release are listed first. The comparison that follows covers buffers still
    // on loan and those written after their return, so one write can appear in both lists.
    for (const std::string& w : written) s << w << " when it was given back\n";
    for (const auto& st : storage)
        if (st->name != "output" && st->bytes != st->snapshot) s << st->name << " differs now\n";
    if (!s.str().empty()) ADD_FAILURE() << "buffers the host lent:\n" << s.str();
}
