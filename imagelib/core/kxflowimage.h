#pragma once
// Flows: 2-channel float images of per-pixel displacements, and their compact 16-bit form (the
// short flow): code = truncate(c + 32767 + 0.5) with c = v * 32767 / M as a float, clamped to
// -32767..32767; 32767 means no motion; M is the maximum displacement.
#include <cstdint>

#include "imagelib/core/kximage.h"

uint16_t KXShortFlowCode(float v, int maxDisplacement);
float KXShortFlowDecode(long double code, int maxDisplacement);

// A per-pixel converter run over images by KXImage::ApplyConverterFrom / ApplyConverter.
class ConvertImagePixel : public QNMem {
public:
    virtual void Convert(void* out, const void* in) = 0;
};

class ConvertShortFlow2FloatFlow : public ConvertImagePixel {
public:
    explicit ConvertShortFlow2FloatFlow(int maxDisplacement) : maxDisplacement(maxDisplacement) {}
    void Convert(void* out, const void* in) override;
    int maxDisplacement;
};

class ConvertFloatFlow2ShortFlow : public ConvertImagePixel {
public:
    explicit ConvertFloatFlow2ShortFlow(int maxDisplacement) : maxDisplacement(maxDisplacement) {}
    void Convert(void* out, const void* in) override;
    int maxDisplacement;
};

// A new float flow read from a short-flow image file, or null (the image reader of this library
// reads no files, so this is always null).
KXImage* ReadFlow(const char* fileName);
// Converts a float flow to a short flow and hands it to the image file writer.
void WriteFlow(const KXImage* flow, const char* fileName, int option);
