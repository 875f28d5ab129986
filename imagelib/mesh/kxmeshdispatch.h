#pragma once
// Dispatch of the mesh warp: one routing table keyed by (sampling, write rule, source pixel type,
// target pixel type, channel count) and one lookup that runs the mesh loop with the kernel it
// finds. Every named dispatcher is a thin entry on the lookup that fixes what its name states.
//
// Before anything is drawn the lookup checks once that the context agrees with its images: the
// source, target and field exist with the recorded sizes, the pixel types are those the entry
// states, the target has the source's channel count (1 to 4), the field holds two float
// channels, an accumulating rule has a count image covering the target, and the mip-mapped path
// has a pyramid of the source's type and channel count and a float level-of-detail image of the
// source's size. Otherwise, or when no kernel is keyed, nothing is drawn and nothing is touched.
// Everything runs on the calling thread.
#include "imagelib/mesh/kxmeshtri.h"
#include "imagelib/mesh/kxmeshwarp.h"

// A pixel type the entry leaves to the context: the type of the context's own image.
const int kMeshWarpTypeOfImage = -1;

// The kernel of a key, or null.
MeshWarpTriKernel MeshWarpFindKernel(MeshWarpSampling sampling, MeshWarpRule rule, int sourceType, int targetType,
                                     int channels);

// Runs the mesh loop with the kernel keyed by the arguments, the source's channel count and the
// pixel types (each the stated one, or the image's own for kMeshWarpTypeOfImage); true when the
// context agreed and the kernel ran.
bool MeshWarpRoute(const MeshWarpContext* context, float amount, MeshWarpSampling sampling, MeshWarpRule rule,
                   int sourceType, int targetType);

// The two top dispatchers: the nearest path's (a nonzero sampling flag goes to the bilinear
// path, then a nonzero accumulate flag to the running mean) and the mip-mapped path's (the
// accumulate flag chooses the rule; the sampling flag is not read).
void MeshWarpDispatchNearest(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMip(const MeshWarpContext* context, float amount);
// What the entry calls without a pyramid: the path that samples the source itself, nearest or
// bilinear by the sampling flag, which the name MeshWarpDispatchNearest states only in part.
inline constexpr void (&MeshWarpDispatchSourceSampled)(const MeshWarpContext*, float) = MeshWarpDispatchNearest;

// Nearest sampling, plain writing.
void MeshWarpDispatchNearestNoAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestNoAccum_U8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestNoAccum_F32toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestNoAccum_U16toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestNoAccum_U8toF32(const MeshWarpContext* context, float amount);

// Nearest sampling, running mean.
void MeshWarpDispatchNearestAccum(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestAccum_U8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestAccum_F32toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestAccum_U16toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchNearestAccum_U8toF32(const MeshWarpContext* context, float amount);

// Bilinear sampling, plain writing.
void MeshWarpDispatchBilinearNoAccum(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearNoAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearNoAccum_U16toU8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearNoAccum_U8toU16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearNoAccum_F32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearNoAccum_F32toU16(const MeshWarpContext* context, float amount);

// Bilinear sampling: the path's top dispatcher (the accumulate flag chooses the write rule) and
// the running mean.
void MeshWarpDispatchBilinear(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearAccum_U8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearAccum_U8toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearAccum_F32toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchBilinearAccum_U16toF32(const MeshWarpContext* context, float amount);

// Trilinear sampling of the source's pyramid, plain writing.
void MeshWarpDispatchMipNoAccum(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipNoAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipNoAccum_U8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipNoAccum_F32toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipNoAccum_U16toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipNoAccum_U8toF32(const MeshWarpContext* context, float amount);

// Trilinear sampling of the source's pyramid, running mean.
void MeshWarpDispatchMipAccum_U16(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipAccum_U8(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipAccum_F32toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipAccum_U16toF32(const MeshWarpContext* context, float amount);
void MeshWarpDispatchMipAccum_U8toF32(const MeshWarpContext* context, float amount);
