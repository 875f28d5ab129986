#pragma once
// Coarse-to-fine gradient optical flow between two frames of one size. For every pixel of the
// first frame it finds the displacement to the matching place in the second frame: per pyramid
// level a few warped least-squares steps, propagation sweeps that let neighbours offer their
// vectors, optional guide vectors that pin the flow, optional masks that keep another layer's
// pixels out, and upsampling to the next finer level.
//
// Output convention: a 2-channel float image of the working size; at pixel p of the first frame
// it holds d such that the first frame at p matches the second frame at p + d. Inside, every
// level holds the negated vector (the second frame is sampled at p minus the stored vector).
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

class KXOpticalFlowUChar : public QNMem {
public:
    KXOpticalFlowUChar(int throwMode, int width, int height, int downsampleCode, int useGuides, int useMasks,
                       int minLevelSize);
    KXOpticalFlowUChar(int width, int height, int downsampleCode, int useGuides, int useMasks, int minLevelSize);
    virtual ~KXOpticalFlowUChar();
    KXOpticalFlowUChar(const KXOpticalFlowUChar&) = delete;
    KXOpticalFlowUChar& operator=(const KXOpticalFlowUChar&) = delete;

    void SetRange(float r) { range = r; }

    // Frames and masks (masks first: the edge enhancement of a frame reads its mask). With a
    // progress object the loading polls it between its steps and inside its blurs.
    void LoadFrame(KXImage* frame, KXImage* firstCheck, KXImage* secondCheck, int which, bool edgeEnhancement,
                   QNIdleAndProgressClass* progress = nullptr);
    void LoadMask(KXImage* mask, int which, QNIdleAndProgressClass* progress = nullptr);
    // Fills level 0 of a frame pyramid only: no checks, no enhancement, no pyramid.
    void LoadFrameLevel0(KXImage* frame, int which);

    // Guides: point (x0, y0) of the first frame moves to (x1, y1) in the second, in the caller's
    // frame coordinates whose last column and row are srcW1 and srcH1.
    void ClearGuides();
    void AddGuide(float x0, float y0, float x1, float y1, float srcW1, float srcH1);
    void AddStaticGuide(float x, float y, float srcW1, float srcH1);
    void FinishGuides();

    void HighPassFrames();
    void HighPassFrames(int flag);
    void HighPassFrame(int which, QNIdleAndProgressClass* progress = nullptr);
    void SwapFrames();

    KXImage* GetGuideImage() const { return guidePyr ? guidePyr[0] : nullptr; }
    KXImage* GetFirstMaskImage() const { return firstMaskPyr ? firstMaskPyr[0] : nullptr; }
    KXImage* GetGuideWeightImage() const { return guideWeightPyr ? guideWeightPyr[0] : nullptr; }

    void Compute(KXImage* outFlow, int highPass, int smoothingMode, int skipSweeps, QNIdleAndProgressClass* progress);
    void CalculateFlow(KXImage* outFlow, KXImage* first, KXImage* second, int highPass, int smoothingMode,
                       int skipSweeps, QNIdleAndProgressClass* progress, bool edgeEnhancement);
    void CalculateFlow(KXImage* outFlow, KXImage* first, KXImage* second, int highPass, int smoothingMode,
                       int skipSweeps, QNIdleAndProgressClass* progress);
    void ComputeWithoutMasks(KXImage* outFlow, int smoothingMode, int skipSweeps, QNIdleAndProgressClass* progress);
    void CalculateFlowWithoutMasks(KXImage* outFlow, KXImage* first, KXImage* second, int highPass,
                                   int smoothingMode, int skipSweeps, QNIdleAndProgressClass* progress,
                                   bool edgeEnhancement);

    bool HasGuideWeights(int level) const;

    // Fields, in their documented order.
    int iterations = 3;
    int downsampleCode = 0;
    KXImage** tensorPyr = nullptr;
    KXImage** rhsPyr = nullptr;
    KXImage** secondPyr = nullptr;
    KXImage** firstPyr = nullptr;
    KXImage** flowPyr = nullptr;
    KXImage** guidePyr = nullptr;
    KXImage** guideWeightPyr = nullptr;
    KXImage** firstMaskPyr = nullptr;
    KXImage** secondMaskPyr = nullptr;
    KXImage** gradXPyr = nullptr;
    KXImage** gradYPyr = nullptr;
    int error = 0;
    int levelCount = 0;
    int useGuides = 0;
    int useMasks = 0;
    int width = 0, height = 0;
    int widthM1 = 0, heightM1 = 0;
    int startLevel = 0;
    int minLevelSize = 0;
    float range = 1.0f;
    int inputWidth = 0, inputHeight = 0;
    bool videoLuma = false;
    // The luma images of the reduction chain of LoadFrame and LoadMask, kept for the next frame.
    KXImage* chainImages[3] = {nullptr, nullptr, nullptr};

private:
    KXImage* ChainImage(int i, int width, int height);
    void Build();
    void FreeAll();
    void LoadFramePyramid(KXImage** pyramid, KXImage* frame, bool edgeEnhancement, KXImage* mask,
                          QNIdleAndProgressClass* progress);
    // True for a mask that keeps every pixel (the level then holds ones).
    bool FillLevel0(KXImage* level0, KXImage* frame, bool isMask, QNIdleAndProgressClass* progress);
    void BuildUpperLevels(KXImage** pyramid, bool binarize, QNIdleAndProgressClass* progress);
    bool ReducedSizeMatches(const KXImage* img) const;
    void ComputeFlowLevels(KXImage* outFlow, int smoothingMode, int skipSweeps, QNIdleAndProgressClass* progress);
};

// Shared operations of the estimator (1-channel float images of one size unless said).
void ComputeGradients(const KXImage* source, KXImage* gradX, KXImage* gradY);
void MaskGradients(KXImage* gradX, KXImage* gradY, const KXImage* mask);
void ScaleXY(KXImage* image, float factorX, float factorY);
void ConvertFrameToLuma(KXImage* destination, const KXImage* frame, bool videoLuma);
void BinarizeMask(KXImage* image);
void PropagateFlow(KXOpticalFlowUChar* estimator, int level, bool skip, QNIdleAndProgressClass* progress);
void UpsampleFlow(const KXImage* source, KXImage* destination);
