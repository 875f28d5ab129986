#pragma once
// A host of the retiming engine for tests. It serves source frames, tracking frames, layer
// mattes and vector images by frame number as QNImage handles over buffers it owns, laid out as
// a host would lay them out (any depth, either row order, any channel order, padded rows), and
// answers every other virtual operation from settings a test chooses. Each answer can be
// scripted per frame (an error code, a null image, an empty image, an image of the wrong size).
//
// It also keeps account: every handle lent must come back exactly once through the matching
// release operation (ExpectAllReleased), and no lent buffer may be written (ExpectUntouched).
//
// The host's own bookkeeping (handles, buffers) bypasses the memory layer's hooks, so counting
// or failing hooks installed by a test see only what the engine allocates.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/retime/qntempiro4.h"

// A textured square moving over a textured background: frames at any depth, and the square's
// matte. Textures are smooth enough for the motion estimators to follow.
struct FakeMovingSquare {
    int width = 96, height = 64;
    float left = 24.0f, top = 20.0f;  // the square's top-left corner at time 0
    int size = 24;
    float dx = 4.0f, dy = 0.0f;  // motion per frame

    bool Inside(int x, int y, float t) const;
    // Component c (R, G, B, A) of pixel (x, y) at time t, on the 0..1 scale; alpha is 1.
    float Value(int x, int y, int c, float t) const;
    // Writes the frame at time t into a 4-channel image of any depth (integers rounded).
    void Render(KXImage& frame, float t) const;
    // Writes the square's matte at time t into a 1-channel image: full inside, 0 outside.
    void RenderMatte(KXImage& matte, float t) const;
};

class FakeRetimeHost : public QNTempiro4
{
public:
    // How images added from now on are stored.
    struct Layout {
        int rowOrder = 1;                         // QNImage terms: 1 top-down, 0 bottom-up
        std::array<int, 4> position{0, 1, 2, 3};  // storage position of R, G, B, A
        int padBytes = 0;                         // bytes after the pixels of each row
    };
    static Layout BGRA(int rowOrder = 1, int padBytes = 0);

    // The operations whose answers can be scripted and whose calls are counted.
    enum Slot {
        kSourceFrame,
        kTrackFrame,
        kMatte,
        kForwardVectors,
        kBackwardVectors,
        kSlotCount,
    };
    struct Answer {
        enum Kind { kCode, kNull, kEmpty, kWrongSize } kind = kCode;
        int code = 0;  // returned by kCode; the other kinds answer 0
    };
    static Answer Code(int code) { return Answer{Answer::kCode, code}; }
    static Answer Null() { return Answer{Answer::kNull, 0}; }
    static Answer Empty() { return Answer{Answer::kEmpty, 0}; }
    static Answer WrongSize() { return Answer{Answer::kWrongSize, 0}; }

    struct Request {
        Slot slot;
        int frame;
        int layer;  // mattes only, else -1
    };

    FakeRetimeHost();
    ~FakeRetimeHost() override;

    Layout layout;

    // ---- images -------------------------------------------------------------------------
    // The content's size, depth and values are kept as they are; frames and vectors must have 4
    // channels in R, G, B, A order, mattes 1. Vector images are stored in R, G, B, A order
    // whatever the layout's channel order (the engine reads them as they come).
    void SetSourceFrame(int frame, const KXImage& content);
    void SetTrackFrame(int frame, const KXImage& content);
    void SetMatte(int frame, int layer, const KXImage& content);
    void SetForwardVectors(int frame, const KXImage& content, float maxDisplacement);
    void SetBackwardVectors(int frame, const KXImage& content, float maxDisplacement);
    // Frames first..last of a scene at a depth, as source frames (and tracking frames too when
    // asked), with the square's matte as the given foreground layer's (none for -1).
    void AddMovingSquare(const FakeMovingSquare& scene, int first, int last, int depth, bool trackFramesToo = true,
                         int matteLayer = -1);

    // An output image of the host's layout, owned by the host; every byte starts as 0x5A.
    QNImage* NewOutput(int width, int height, int depth, int channels = 4);
    // The logical content of a handle's image, in R, G, B, A order, into an image of its size
    // and depth with 4 channels (or 1 for a 1-channel handle).
    static void CopyRGBA(QNImage* handle, KXImage* target);
    // Component c (0 R .. 3 A, or 0 of a 1-channel image) of a handle's pixel (x, y).
    static float ComponentRGBA(QNImage* handle, int x, int y, int c);

    // ---- scripted answers ---------------------------------------------------------------
    // The answer of a slot at a frame (and layer, for mattes) from now on.
    void Script(Slot slot, int frame, Answer answer, int layer = -1);
    void ClearScripts() { scripts.clear(); }

    std::function<float(float)> sourceTime = [](float t) { return t; };
    int sourceTimeAnswer = 0;
    std::map<int, int> frameKinds;             // by the integer frame asked; 0 otherwise
    std::optional<int> lastLayer, firstLayer;  // the engine's defaults when unset
    int warpMethod = 0;
    int flowLoadFlag = 0;
    std::map<int, float> layerSensitivity, layerMatteShrink;  // supplied when set
    std::map<int, bool> layerUseFlow;                         // true when unset
    std::optional<float> backgroundSensitivity;
    std::optional<bool> backgroundUseFlow;
    std::optional<float> motionBlurAmount;
    int useSuppliedVectors = 0;
    float vectorScaleX = 1.0f, vectorScaleY = 1.0f;
    int vectorScaleAnswer = 0;

    struct TrackingSet {
        std::vector<float> x0, y0, x1, y1;
        std::array<unsigned char, 3> colour{255, 255, 255};
    };
    // Sets of a layer, whatever the frames asked; pairs (x0, y0, x1, y1).
    void AddTrackingSet(int layer, const std::vector<std::array<float, 4>>& pairs,
                        std::array<unsigned char, 3> colour = {255, 255, 255});
    std::map<int, std::vector<TrackingSet>> trackingSets;
    int trackingSetAnswer = 0;

    // ---- what the engine asked ----------------------------------------------------------
    std::vector<Request> requests;         // fetches of the scriptable slots, in call order
    std::vector<float> sourceTimeQueries;  // output times asked
    std::vector<float> frameKindQueries;
    std::vector<std::array<float, 3>> trackingCountQueries;  // (layer, from, to)
    std::vector<std::array<float, 4>> trackingSetQueries;    // (layer, set, from, to)
    std::vector<int> vectorScaleQueries;
    int Fetches(Slot slot) const;
    int Fetches(Slot slot, int frame, int layer = -1) const;
    int Releases(Slot slot) const { return releases[slot]; }
    int nullReleases = 0;  // releases of a null handle (not counted as faults)

    // Every handle lent so far came back exactly once through its own release operation,
    // nothing else came back, and every tracking set was given back. ReleaseReport() says
    // what is wrong ("" when nothing is).
    std::string ReleaseReport() const;
    void ExpectAllReleased() const;
    // No buffer the host lent was written (checked on every release and here).
    void ExpectUntouched() const;
    int Outstanding() const;

    // ---- the engine's virtual operations -------------------------------------------------
    int GetSourceFrame(QNImage** out, int frame) override;
    int GetTrackFrame(QNImage** out, int frame) override;
    int ReleaseFrame(QNImage* frame) override;
    int GetMatte(QNImage** out, int frame, int layer) override;
    int ReleaseMatte(QNImage* matte) override;
    int GetSourceTime(float* out, float outputTime) override;
    int GetBackgroundSensitivity(float* out, float outputTime) override;
    int GetLayerSensitivity(float* out, int layer, float outputTime) override;
    int GetLayerMatteShrink(float* out, int layer, float outputTime) override;
    void GetLayerUseFlow(bool* out, int layer, float outputTime) override;
    void GetBackgroundUseFlow(bool* out, float outputTime) override;
    int GetFrameKind(float frame) override;
    int GetLastLayer() override;
    int GetFirstLayer() override;
    int GetWarpMethod() override { return warpMethod; }
    int GetFlowLoadFlag() override { return flowLoadFlag; }
    int GetTrackingSetCount(int layer, float frameFrom, float frameTo) override;
    int GetTrackingSet(int layer, int set, float frameFrom, float frameTo, int* count, float** x0, float** y0,
                       float** x1, float** y1) override;
    void ReleaseTrackingSet(float* x0, float* y0, float* x1, float* y1) override;
    void GetOverlayColor(int layer, int set, float frame, unsigned char* r, unsigned char* g,
                         unsigned char* b) override;
    int UseSuppliedVectors() override { return useSuppliedVectors; }
    int GetBackwardVectors(QNImage** out, float* maxDisplacement, int frame) override;
    int GetForwardVectors(QNImage** out, float* maxDisplacement, int frame) override;
    int ReleaseBackwardVectors(QNImage* image) override;
    int ReleaseForwardVectors(QNImage* image) override;
    int GetVectorScale(float* sx, float* sy, int frame) override;
    int GetMotionBlurAmount(float* out, float outputTime) override;

    // A stored image: a host buffer and the bytes it held when it was stored.
    struct Stored {
        std::vector<uint8_t> bytes, snapshot;
        int width = 0, height = 0, channels = 0, depth = 0;
        ptrdiff_t rowBytes = 0;
        Layout layout;
        float maxDisplacement = 0.0f;
        std::string name;
    };

private:
    struct Lent {
        QNImage* handle;
        Slot slot;
        Stored* image;  // null for an empty handle
        bool released;
    };
    struct LentArrays {
        std::vector<float> x0, y0, x1, y1;
    };

    Stored* Store(const KXImage& content, const Layout& how, const std::string& name);
    QNImage* Wrap(Stored* image);
    int Serve(Slot slot, int frame, int layer, Stored* image, QNImage** out);
    int Release(QNImage* handle, Slot slotA, Slot slotB);

    std::vector<std::unique_ptr<Stored>> storage;
    std::map<int, Stored*> sourceFrames, trackFrames, forwardVectors, backwardVectors;
    std::map<std::pair<int, int>, Stored*> mattes;  // (frame, layer)
    std::map<std::array<int, 3>, Answer> scripts;   // (slot, frame, layer)
    std::vector<Lent> lent;
    std::vector<std::unique_ptr<LentArrays>> lentArrays;
    std::vector<QNImage*> outputs;
    std::vector<std::string> faults;
    std::vector<std::string> written;
    int releases[kSlotCount] = {};
};
