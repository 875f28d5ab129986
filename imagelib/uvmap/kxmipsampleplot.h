#pragma once
// Plotting of single mip-map samples into the mesh warp's target: the trilinear sample of the
// context's mip-map at (level, u, v), u and v from 0 (first) to 1 (last column or row), goes to
// target pixel (x, y), whose components are floats, one per channel of the mip-map.
//
// Nothing happens unless the target is a float image with at least the mip-map's channel count
// (1 to 4), the count image a float image, and (x, y) lies inside the context's target width
// and height and inside both images.
#include <cstdint>

struct MeshWarpContext;

// Adds the sample to the pixel and 1.0 to the count image's first float there, so that the
// target can later be divided by the count.
void MeshWarpAccumMipSample(const MeshWarpContext* context, int16_t x, int16_t y, float u, float v, float level);
// Stores each sample component plus 0.5 into the pixel; the count image is not touched.
void MeshWarpWriteMipSample(const MeshWarpContext* context, int16_t x, int16_t y, float u, float v, float level);
