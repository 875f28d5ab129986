#pragma once
// What the three pyramid classes share: the level table, the channel loaders and writers, and
// the blur-and-halve pass.
#include "imagelib/core/kximage.h"

// A table of `count` owned levels from AllocMemory, level i of (width_i, height_i) with both
// sides halved per level (only the width when halveHeight is false), 1-channel float, top-down.
// A failed allocation frees what was made and raises the failing level's error.
KXImage** KXNewPyramidLevels(int count, int width, int height, bool halveHeight);
void KXDeletePyramidLevels(KXImage** levels, int count);

// The message of every refused pyramid call.
void KXPyramidRefused();

// True when a channel of this 8-bit or 16-bit image can be loaded into or written from a level
// of the given size: present pixels, the size, a channel the image has.
bool KXPyramidChannelFits(const KXImage* image, int channel, int width, int height);

// level := the channel's values as floats (pixel type 0 or 1).
void KXLoadPyramidChannel(KXImage* level, const KXImage* image, int channel);
// level is clamped to the image type's range in place and written, rounded, into the channel.
void KXStorePyramidChannel(KXImage* level, KXImage* image, int channel);

// Levels 1 .. count-1 from level 0: each the one before, binomially blurred and resampled.
void KXPyramidGaussPass(KXImage** levels, int count);
