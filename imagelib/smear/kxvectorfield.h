#pragma once
// Preparation of vector fields: unit vectors with short ones refilled (float fields) and the
// zero-vector tests of encoded fields. The fills and the gradient-direction field are members
// of KXImage (kximage_smear_members.h).
#include <cstdint>

#include "imagelib/core/kximage.h"

class QNIdleAndProgressClass;

// With a mask (1-channel 8-bit, the field's size): mask := 1 where x^2 + y^2 <= 0.01, else 0.
// Without: every vector longer than 0.1 becomes a unit vector. Only 2-channel float fields are
// touched; rows in parallel.
void NormalizeVectorField(KXImage* field, KXImage* mask);
// FillAndNormalizeVectors for the smear driver: reports into the upper half of the progress range
// while filling and returns the KXErr code that stopped it (0 on success) instead of throwing.
int PrepareVectorField(KXImage* field, QNIdleAndProgressClass* parent);

// The band of stored values that counts as a zero component, and the offset added to a mean of
// components before it is stored, per component type of an encoded field.
template <class T>
struct KXZeroBand;
template <>
struct KXZeroBand<uint8_t> {
    static constexpr uint8_t kLow = 127, kHigh = 129;
    static constexpr float kOffset = 0.5f;
};
template <>
struct KXZeroBand<uint16_t> {
    static constexpr uint16_t kLow = 32760, kHigh = 32770;
    static constexpr float kOffset = 0.5f;
};
template <>
struct KXZeroBand<float> {
    static constexpr float kLow = -0.03f, kHigh = 0.03f;
    static constexpr float kOffset = 0.0f;
};

// True when p is not null and both components of the pixel lie in the zero band.
template <class T>
inline bool IsZeroVector(const T* p)
{
    auto in = [](T v) { return v >= KXZeroBand<T>::kLow && v <= KXZeroBand<T>::kHigh; };
    return p && in(p[0]) && in(p[1]);
}
// False for a null pointer, otherwise the negation of IsZeroVector.
template <class T>
inline bool IsNonZeroVector(const T* p)
{
    return p && !IsZeroVector(p);
}
