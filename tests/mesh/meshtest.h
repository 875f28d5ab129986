#pragma once
// Shared helpers of the mesh-warp tests: typed component access, a block over its own images and
// the identity warp's expectations.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"

namespace meshtest {

const int kTypes[3] = {kKXPixelFloat, kKXPixelU16, kKXPixelU8};

inline const char* TypeName(int type) { return type == kKXPixelFloat ? "F32" : type == kKXPixelU16 ? "U16" : "U8"; }

inline double FullOf(int type) { return type == kKXPixelFloat ? 1.0 : type == kKXPixelU16 ? 65535.0 : 255.0; }

// Component c of pixel (x, y) as stored, as a number, and the store of such a number: the test
// support's component access, in double for the comparisons.
inline double Raw(const KXImage& im, int x, int y, int c) { return GetComponent(im, x, y, c); }
inline void SetRaw(KXImage& im, int x, int y, int c, double v) { SetComponentValue(im, x, y, c, (float)v); }

// Equal numbers, NaN equal to NaN, and a zero's sign kept.
inline bool SameNumber(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

inline void Zero(KXImage& im)
{
    for (int y = 0; y < im.height; ++y) std::memset(im.Row(y), 0, im.PixelBytesPerRow());
}

// A block over a source, a target, a zero field of the source's size and, when asked, a count
// image of the target's size, all cleared.
struct Warp {
    std::unique_ptr<KXImage> source, target, field, count, lod;
    std::unique_ptr<KXMipMap> mip;
    MeshWarpContext c;

    // Gives the block the pyramid of the source as it is now (level 0 the source itself) and a
    // level-of-detail image holding `level` at every source pixel.
    void Pyramid(float level = 0.0f)
    {
        mip.reset(QN_NEW KXMipMap(source.get(), 1, true, false));
        lod.reset(QN_NEW KXImage(source->width, source->height, 1, kKXPixelFloat, 0));
        for (int y = 0; y < lod->height; ++y)
            for (int x = 0; x < lod->width; ++x) SetRaw(*lod, x, y, 0, level);
        c.mipMap = mip.get();
        c.lodImage = lod.get();
    }

    Warp(int sw, int sh, int channels, int sourceType, int targetType, int tw = 0, int th = 0, bool counting = false,
         int bottomUp = 0)
    {
        tw = tw ? tw : sw;
        th = th ? th : sh;
        source.reset(QN_NEW KXImage(sw, sh, channels, sourceType, bottomUp));
        target.reset(QN_NEW KXImage(tw, th, channels, targetType, bottomUp));
        field.reset(QN_NEW KXImage(sw, sh, 2, kKXPixelFloat, bottomUp));
        Zero(*source);
        Zero(*target);
        Zero(*field);
        if (counting) {
            count.reset(QN_NEW KXImage(tw, th, 1, kKXPixelU8, bottomUp));
            Zero(*count);
        }
        c.source = source.get();
        c.target = target.get();
        c.vectorField = field.get();
        c.countImage = count.get();
        c.fieldWidth = sw;
        c.fieldHeight = sh;
        c.sourceWidth = sw;
        c.sourceHeight = sh;
        c.targetWidth = tw;
        c.targetHeight = th;
        c.accumulate = counting ? 1 : 0;
        c.sampling = 0;
    }
};

// A source value every target type holds exactly; four channels get the source's full alpha.
inline double IdentityValue(int sourceType, int channels, int x, int y, int c)
{
    if (channels == 4 && c == 3) return FullOf(sourceType);
    return (double)((x * 7 + y * 13 + c * 3) % 200);
}

// What the identity warp leaves in a target of type targetType: the same number, except that the
// full alpha becomes its value in the target type (its low bits, or a float 1.0 rounded).
inline double IdentityExpected(int sourceType, int targetType, int channels, int x, int y, int c)
{
    const double v = IdentityValue(sourceType, channels, x, y, c);
    if (targetType == kKXPixelFloat || v < 256.0) return v;
    return targetType == kKXPixelU16 ? (double)((uint32_t)v & 0xFFFFu) : (double)((uint32_t)v & 0xFFu);
}

// Fills a source with the identity warp's values.
inline void FillIdentity(KXImage& source)
{
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int c = 0; c < source.channels; ++c)
                SetRaw(source, x, y, c, IdentityValue(source.pixelType, source.channels, x, y, c));
}

inline bool IsZero(const KXImage& im)
{
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int c = 0; c < im.channels; ++c)
                if (Raw(im, x, y, c) != 0.0) return false;
    return true;
}

// A kernel of a member table with its name, e.g. "U16toU8_3ch".
struct NamedKernel {
    const char* name;
    MeshWarpTriKernel kernel;
};
#define MESHTEST_NAMED(M, R, Sm, Wr, SN, S, DN, D, N) {#SN "to" #DN "_" #N "ch", &KX_MESH_WARP_NAME(M, R, SN, DN, N)},

// The accumulating families' source values: whole numbers below 200, one per pixel and channel.
inline double AccumValue(int x, int y, int c) { return (double)((x * 7 + y * 13 + c * 3) % 200); }

inline void FillAccumValues(KXImage& source)
{
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int c = 0; c < source.channels; ++c) SetRaw(source, x, y, c, AccumValue(x, y, c));
}

// After an accumulating identity warp of the block's mesh: every pixel counted twice but those of
// the first and last columns once, and the target averaging back to the source's values (float
// targets within `floatTolerance` x (value + 1)).
inline void ExpectAveragedIdentity(const Warp& w, int channels, const std::string& name, double floatTolerance)
{
    const int last = w.target->width - 1;
    for (int y = 0; y < w.target->height; ++y)
        for (int x = 0; x <= last; ++x) {
            ASSERT_EQ(Raw(*w.count, x, y, 0), x == 0 || x == last ? 1 : 2) << name << " at " << x << ", " << y;
            for (int c = 0; c < channels; ++c) {
                const double want = AccumValue(x, y, c);
                if (w.target->pixelType == kKXPixelFloat)
                    ASSERT_NEAR(Raw(*w.target, x, y, c), want, floatTolerance * (want + 1.0)) << name;
                else
                    ASSERT_EQ(Raw(*w.target, x, y, c), want) << name << " at " << x << ", " << y;
            }
        }
}

// A family of named kernels for the sweep that reaches every kernel by its key: its table in key
// order (source type, target type, then channels 4 down to 1), its key, another key that must
// reach other kernels (when `hasOther`), and a run of one kernel that checks what it draws.
struct KernelFamily {
    const char* name;
    const NamedKernel* table;
    std::size_t size;
    MeshWarpSampling sampling;
    MeshWarpRule rule;
    bool hasOther;
    MeshWarpSampling otherSampling;
    MeshWarpRule otherRule;
    void (*draws)(int sourceType, int targetType, int channels, std::size_t k, const std::string& name);
};

// "F32toU8_3ch" for the key.
inline std::string KernelName(int sourceType, int targetType, int channels)
{
    return std::string(TypeName(sourceType)) + "to" + TypeName(targetType) + "_" + std::to_string(channels) + "ch";
}

// A named dispatch entry and the pixel types its name fixes (-1: any of the three).
struct NamedEntry {
    void (*dispatch)(const MeshWarpContext*, float);
    int source;
    int target;
};

// Calls check(entry, source type, target type, drawn) for every entry and pair of pixel types;
// drawn says whether the entry's name covers the pair.
template <class Check>
void ForEachNamedEntry(std::initializer_list<NamedEntry> entries, Check check)
{
    for (const NamedEntry& e : entries)
        for (int s : kTypes)
            for (int d : kTypes)
                check(e, s, d, (e.source < 0 || s == e.source) && (e.target < 0 || d == e.target));
}

}  // namespace meshtest
