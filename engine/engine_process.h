#pragma once
// What one run of the motion-blur process holds: the frames and mattes it obtained from the
// engine and its parameters. Everything is handed back exactly once, on every path, by the
// destructor. (The work images belong to the engine's state, which keeps them for the next run.)
#include "engine/vorlane3.h"

struct Vorlane3ProcessState {
    Vorlane3ProcessState(Vorlane3* engine, Vorlane3Internal* state) : engine(engine), state(state) {}
    ~Vorlane3ProcessState();

    // Fetches a frame into `slot` (normalising its channel order once per distinct handle) and
    // throws a non-zero status.
    void Fetch(QNImage** slot, int frame, int which);
    void FetchMatte(QNImage** slot, int frame, int layer);
    // Hands one held frame back now (restoring its channel order unless another slot holds it).
    void Release(QNImage** slot);
    bool HeldElsewhere(QNImage* handle, QNImage** except) const;

    Vorlane3* engine;
    Vorlane3Internal* state;
    QNImage* sourceF = nullptr;
    QNImage* sourceN = nullptr;
    QNImage* trackF = nullptr;
    QNImage* trackN = nullptr;
    QNImage* testFrame = nullptr;
    QNImage* matteF[kVorlane3MaxLayers] = {};
    QNImage* matteN[kVorlane3MaxLayers] = {};
    int foregroundLayers = 0;

    float amount[kVorlane3MaxLayers] = {};
    float sensitivity[kVorlane3MaxLayers] = {};
    bool useFlow[kVorlane3MaxLayers] = {};
    float shrink[kVorlane3MaxLayers] = {};
};

// Runs the layers from the engine's last layer down to its first (the body of the process).
void Vorlane3RenderLayers(Vorlane3ProcessState& ps, int f, int n, int quality, bool hasTracking, KXImage* output,
                          float white, QNIdleAndProgressClass& P);
