#pragma once
// The library's luminance weights, and the weighted sum of a pixel's first three components.

constexpr double kKXLumaRed = 0.29;
constexpr double kKXLumaGreen = 0.59;
constexpr double kKXLumaBlue = 0.12;

// 0.29 r + 0.59 g + 0.12 b formed in R (double, or float where an operation says single
// precision): every weight and component converted to R, summed left to right.
template <class R, class T>
inline R KXWeightedLuma(const T* p)
{
    return (R)kKXLumaRed * (R)p[0] + (R)kKXLumaGreen * (R)p[1] + (R)kKXLumaBlue * (R)p[2];
}

// The luminance of a pixel on its stored scale: formed in double, rounded to float.
template <class T>
inline float KXLuminance(const T* p)
{
    return (float)KXWeightedLuma<double>(p);
}
