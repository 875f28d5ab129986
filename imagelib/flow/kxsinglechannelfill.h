#pragma once
// Push-pull hole fill of one image channel: the known pixels are pushed down a pyramid of
// weighted means, then every coarser level supplies the values where the finer level has none.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnprogress.h"

class KXSingleChannelFill : public QNMem {
public:
    // Throw mode 1 throws a failed allocation; any other value stores it in `error`.
    KXSingleChannelFill(int throwMode, int width, int height);
    KXSingleChannelFill(int width, int height);
    virtual ~KXSingleChannelFill();
    KXSingleChannelFill(const KXSingleChannelFill&) = delete;
    KXSingleChannelFill& operator=(const KXSingleChannelFill&) = delete;

    // Loads one channel of `image` (8-bit, 16-bit or float, values in their own units) with the
    // mask (not 0 = missing) into level 0 and reduces both down the pyramid, polling `progress`
    // (when given) between and inside its blurs.
    void LoadChannel(const KXImage* image, int channel, const KXImage* mask,
                     QNIdleAndProgressClass* progress = nullptr);
    // Fills the result pyramid; mode 0 (pull), 1 (residual correction) or 2 (splatted means).
    void Fill(QNIdleAndProgressClass* progress, int mode);

    // Scattered samples in place of a loaded channel.
    void ClearSamples();
    void AddSample(float x, float y, float value, float spanX, float spanY);
    void PinSample(float x, float y, float spanX, float spanY);
    void FinishSamples();

    KXImage* GetValueImage() const { return value ? value[0] : nullptr; }
    KXImage* GetWeightImage() const { return weight ? weight[0] : nullptr; }
    // Level 0 of the result pyramid: the filled channel after Fill.
    KXImage* GetResultImage() const { return result ? result[0] : nullptr; }

    int iterations = 1;
    KXImage** result = nullptr;
    KXImage** value = nullptr;
    KXImage** weight = nullptr;
    KXImage** weightScratch = nullptr;
    int levels = 0;  // n: levels 0..L plus one more 2 x 2 level
    int width = 0;
    int height = 0;
    float widthMinus1 = 0.0f;
    float heightMinus1 = 0.0f;
    int topLevel = 0;  // L
    int error = 0;

private:
    void Build(int throwMode);
    void FreeAll();
    void Reduce(QNIdleAndProgressClass* progress);
    bool SamplePixel(float x, float y, float spanX, float spanY, int* px, int* py) const;
    void FillLevels(QNIdleAndProgressClass& progress, double total, int mode);
    void Correct(int d, QNIdleAndProgressClass& progress);
    void SplatLevel(int d, KXImage* coverage, QNIdleAndProgressClass& progress);
    void BlendLevel(int d, KXImage* coverage, QNIdleAndProgressClass& progress);
};

// Normalises a level: result = value / weight wherever the weight is not 0.
void KXFillNormalise(KXImage* result, const KXImage* value, const KXImage* weight);
// Corner-aligned bilinear upsampling of float image `src` into `dst` (every pixel written);
// KXErr 5 unless both are float with the same channel count.
void KXFillUpsample(KXImage* dst, const KXImage* src);
