#pragma once
// Small shared test fixtures: CPU-count control, standard-error capture, image builders and the
// band-invariance check.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "tests/support/tempfolder.h"

// Sets the processor count the thread layer uses for the life of the object.
class ScopedCPUs {
public:
    explicit ScopedCPUs(int n) : saved(gNumCPUs.load()) { QNMP_SetNumCPUs(n); }
    ~ScopedCPUs() { QNMP_SetNumCPUs(saved); }

private:
    int saved;
};

// Captures what is written to file descriptor 2 while alive.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string Text();  // what was captured so far (stops capturing)

private:
    int savedFd = -1;
    TempFolder folder;  // holds the file the text goes to
    std::string path;
    bool done = false;
    std::string text;
};

// Logical bytes of an image (rows in logical order, padding left out).
std::vector<uint8_t> ImageBytes(const KXImage& img);
// A 64-bit FNV-1a hash of bytes, and of an image's logical bytes, as 16 hex digits.
uint64_t HashBytes(const std::vector<uint8_t>& bytes, uint64_t seed = 1469598103934665603ull);
std::string HashText(uint64_t hash);

// Fills every component with f(x, y, c), stored through the type's own writer (floats stored
// unchanged, integers truncated).
void FillImage(KXImage& img, const std::function<float(int x, int y, int c)>& f);
float GetComponent(const KXImage& img, int x, int y, int c);
void SetComponentValue(KXImage& img, int x, int y, int c, float v);

// A deterministic pseudo-random fill in the type's range.
void FillNoise(KXImage& img, uint32_t seed);

// A wrapped image over a caller-owned buffer with padded (and optionally bottom-up) rows.
struct PaddedImage {
    PaddedImage(int w, int h, int ch, int type, int bottomUp, int padBytes, uint8_t padValue = 0xA5);
    std::vector<uint8_t> buffer;
    KXImage* image;
    ~PaddedImage();
    bool PaddingIntact(uint8_t padValue = 0xA5) const;
    int padBytes;
};

// Runs `op` with 1 CPU and with 8 CPUs; `op` returns the bytes to compare.
void ExpectSameWith1And8CPUs(const std::function<std::vector<uint8_t>()>& op);

// A progress root that counts its reports and, from report `abortAt` on (counted from 0; never
// when negative), throws KXErr 6 as a host's abort does.
struct CountingProgress : QNIdleAndProgressClass {
    explicit CountingProgress(int abortAt = -1) : abortAt(abortAt) {}
    void ProgressIdle(float) override
    {
        const int n = calls++;
        if (abortAt >= 0 && n >= abortAt) throw kKXErrAborted;
    }
    int abortAt;
    int calls = 0;
};
