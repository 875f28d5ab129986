/*
 * Captures standard error through a temporary file, reads and writes image components whatever
 * their pixel type, and compares an operation's bytes under two CPU counts. The fills go through
 * SetComponentValue, so one generator serves all pixel types. ImageBytes drops row padding, which
 * lets images of different layouts be compared or hashed by content. The noise depends only on the
 * seed and the order in which FillImage visits components.
 */
#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StderrCapture::StderrCapture()
{
    path = folder / "stderr";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Flushed before descriptor 2 is redirected, so text still buffered from earlier does not land
    // in the capture.
    fflush(stderr);
    savedFd = dup(2);
    dup2(fd, 2);
    close(fd);
}

std::string StderrCapture::Text()
{
    // Only the first call restores descriptor 2 and reads the file; later ones, the destructor's
    // included, return the kept text.
    if (!done) {
        fflush(stderr);
        dup2(savedFd, 2);
        close(savedFd);
        done = true;
        FILE* f = fopen(path.c_str(), "rb");
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
        }
        unlink(path.c_str());
    }
    return text;
}

StderrCapture::~StderrCapture() { Text(); }

std::vector<uint8_t> ImageBytes(const KXImage& img)
{
    std::vector<uint8_t> out;
    size_t rowLen = img.PixelBytesPerRow();
    out.reserve(rowLen * (size_t)(img.height > 0 ? img.height : 0));
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* r = img.Row(y);
        out.insert(out.end(), r, r + rowLen);
    }
    return out;
}

float GetComponent(const KXImage& img, int x, int y, int c)
{
    return img.reader(img.PixelAddress(x, y) + (ptrdiff_t)c * img.bytesPerComponent);
}

void SetComponentValue(KXImage& img, int x, int y, int c, float v)
{
    KXWriterForType(img.pixelType)(img.PixelAddress(x, y) + (ptrdiff_t)c * img.bytesPerComponent, v);
}

uint64_t HashBytes(const std::vector<uint8_t>& bytes, uint64_t seed)
{
    uint64_t h = seed;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

std::string HashText(uint64_t hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    // Filled from the last digit backwards, so leading zeros stay: 0x1f gives fourteen zeros, then
    // "1f".
    for (int i = 15; i >= 0; --i, hash >>= 4) s[i] = digits[hash & 15];
    return s;
}

void FillImage(KXImage& img, const std::function<float(int, int, int)>& f)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) SetComponentValue(img, x, y, c, f(x, y, c));
}

void FillNoise(KXImage& img, uint32_t seed)
{
    uint32_t s = seed * 2654435761u + 1;
    FillImage(img, [&](int, int, int) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and keep u below 1, so an 8-bit value never passes
        // 255; u = 0.5 gives 127.
        float u = (float)(s >> 8) / 16777216.0f;
        if (img.pixelType == kKXPixelU8) return (float)(int)(u * 255.999f);
        if (img.pixelType == kKXPixelU16) return (float)(int)(u * 65535.999f);
        return u;
    });
}

PaddedImage::PaddedImage(int w, int h, int ch, int type, int bottomUp, int pad, uint8_t padValue) : padBytes(pad)
{
    ptrdiff_t rb = (ptrdiff_t)w * ch * KXBytesPerComponent(type) + pad;
    buffer.assign((size_t)rb * (size_t)h, padValue);
    image = new KXImage(buffer.data(), w, h, rb, ch, type, bottomUp);
    // Clears the pixels alone, leaving padValue in the padding for PaddingIntact to find.
    for (int y = 0; y < h; ++y) std::memset(image->Row(y), 0, image->PixelBytesPerRow());
}

PaddedImage::~PaddedImage() { delete image; }

bool PaddedImage::PaddingIntact(uint8_t padValue) const
{
    size_t rowLen = image->PixelBytesPerRow();
    for (int y = 0; y < image->height; ++y) {
        // Walks the buffer's own row order, since padding follows the pixels in memory whichever
        // way the image runs.
        const uint8_t* r = buffer.data() + (size_t)y * (size_t)image->rowBytes;
        for (int i = 0; i < padBytes; ++i)
            if (r[rowLen + i] != padValue) return false;
    }
    return true;
}

void ExpectSameWith1And8CPUs(const std::function<std::vector<uint8_t>()>& op)
{
    std::vector<uint8_t> one, eight;
    {
        ScopedCPUs cpus(1);
        one = op();
    }
    {
        ScopedCPUs cpus(8);
        eight = op();
    }
    ASSERT_EQ(one.size(), eight.size());
    EXPECT_TRUE(one == eight) << "results differ between 1 and 8 CPUs";
}
