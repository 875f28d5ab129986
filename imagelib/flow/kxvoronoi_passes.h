#pragma once
// The directional passes shared by the hole-mask fill and the saturated-mask seed map.
#include <cfloat>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/flow/kxvoronoi.h"

// Which mask values are seeds.
struct KXHoleMaskRule {  // exactly 0 is a seed; anything else (NaN included) is to be filled
    template <class T>
    static bool IsSeed(T v)
    {
        return v == 0;
    }
};
struct KXSaturatedMaskRule {  // the full value is to be filled; anything else is a seed
    template <class T>
    static bool IsSeed(T v)
    {
        if constexpr (KXPixelTraits<T>::kIsFloat)
            return !(v == FLT_MAX);
        else
            return v != (T)KXPixelTraits<T>::kMax;
    }
};

// True when the seed map can describe an image of this size.
inline bool KXVoronoiSizeSupported(int width, int height)
{
    return width >= 0 && height >= 0 && width <= 65535 && height <= 65535;
}

// True when `map` is a 2-channel 16-bit image of the given size with pixels.
inline bool KXIsSeedMapOfSize(const KXImage* map, int width, int height)
{
    return map && map->data && map->channels == 2 && map->pixelType == kKXPixelU16 && map->width == width &&
           map->height == height;
}

// Builds the seed map of `mask` into `result`, using `pass` for passes 2 to 4.
template <class T, class Rule>
void KXVoronoiBuildSeedMap(const KXImage* mask, KXImage* pass, KXImage* result);
