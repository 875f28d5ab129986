#pragma once
// The library's mip-map: level images, level 0 the finest, each further level half the size of
// the one before, made by blurring and halving. Sampled trilinearly by the warps and uv mapping.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"

class KXMipMap : public QNMem {
public:
    // Over a caller's array: the array and its images stay the caller's.
    KXMipMap(KXImage** levelArray, int levelCount);
    // Views of a list: new images wrapping the pixels of each image of the list (not copied).
    KXMipMap(int levelCount, KXImage** images);
    // Views of another pyramid's levels.
    KXMipMap(const KXMipMap& other);
    // From an image: each level the one before blurred (5-tap binomial, or a Gaussian of radius
    // 7 with `blur`) and halved. With `shareLevel0` the image itself is level 0 when it is big
    // enough. Throw mode 1 throws a failure; otherwise it is kept in `error` only.
    KXMipMap(KXImage* image, int throwMode, bool shareLevel0, bool blur);
    // From an image, each level blurred with the binomial blur under a border rule per direction.
    KXMipMap(KXImage* image, int throwMode, bool shareLevel0, int rowEdgeMode, int columnEdgeMode);
    // From numbered level files prefix0000suffix, prefix0001suffix, ...; levels stored with x
    // and y exchanged when `transposed`.
    KXMipMap(const char* prefix, const char* suffix, bool transposed);
    virtual ~KXMipMap();

    KXMipMap& operator=(const KXMipMap&) = delete;

    // Hands level i to the image-file writer under the name prefix%4.4dsuffix, for every level.
    void WriteLevels(const char* prefix, const char* suffix, int option) const;

    // One float per channel (at most 10) at a fractional level; x and y in level-0 pixels.
    void SampleGeneric(float* output, float level, float x, float y) const;
    // Trilinear samples of pyramids of 1 to 4 channels of 8-bit, 16-bit or float pixels at a
    // fractional level; u and v run from 0 (first column/row) to 1 (last) in every level.
    // Throw KXErr 5 for other channel counts; other pixel types write nothing.
    void SampleUChar(uint8_t* output, float level, float u, float v) const;
    void SampleShort(uint16_t* output, float level, float u, float v) const;
    void SampleFloat(float* output, float level, float u, float v) const;

    int32_t levelCount = 0;
    KXImage** levels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t lastColumn = -1;
    int32_t lastRow = -1;
    int32_t ownsLevels = 0;
    bool ownsLevel0 = true;
    int32_t error = 0;

private:
    void FreeLevels();
    void SetSizeFromLevel0();
};

// Longest prefix plus suffix the level-file names accept (names are formed in 256 bytes).
constexpr int kKXMipMapMaxNameAffixes = 251;

// Forms the name of a level file, prefix%4.4dsuffix; false (and no name) when the prefix or
// suffix is missing, they are too long together, or the suffix holds a path separator.
bool KXMipMapLevelFileName(char (&name)[256], const char* prefix, int level, const char* suffix);
