// Per-pixel-type component readers and writers. Writers truncate toward zero through the
// type's intermediate integer and keep its low bits; nothing is rounded or clamped.
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"

namespace {

// Turns a component of a given pixel type into a float and back, through function pointers looked
// up by type number. Load and Store go through memcpy, so the address needs no alignment. The
// three tables at the end share one index order, 0 to 8, and must be changed together.
template <class T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

float ReadU8(const void* p) { return (float)Load<uint8_t>(p); }
float ReadU16(const void* p) { return (float)Load<uint16_t>(p); }
float ReadFloat(const void* p) { return Load<float>(p); }
float ReadS8(const void* p) { return (float)Load<int8_t>(p); }
float ReadS16(const void* p) { return (float)Load<int16_t>(p); }
// The full signed range maps to -0.5 up to just under 0.5.
float ReadS16Fixed(const void* p) { return (float)Load<int16_t>(p) / 65536.0f; }
float ReadU16Fixed(const void* p) { return (float)Load<uint16_t>(p) / 65536.0f; }
float ReadDouble(const void* p) { return (float)Load<double>(p); }
// Floats hold whole numbers exactly only up to 2^24, so 16777217 reads as 16777216.
float ReadS32(const void* p) { return (float)Load<int32_t>(p); }

// 300 stores 44, its low 8 bits.
void WriteU8(void* p, float v) { Store<uint8_t>(p, KXLow8(KXTruncInt16(v))); }
// Goes through 32 bits because 32768..65535 do not fit a signed 16-bit integer.
void WriteU16(void* p, float v) { Store<uint16_t>(p, KXLow16(KXTruncInt32(v))); }
void WriteFloat(void* p, float v) { Store<float>(p, v); }
void WriteS16(void* p, float v) { Store<int16_t>(p, KXTruncInt16(v)); }
void WriteS16Fixed(void* p, float v) { Store<int16_t>(p, KXTruncInt16((double)v * 65536.0)); }
// 0.25 stores 16384, but 1.0 becomes 65536, whose low 16 bits are 0.
void WriteU16Fixed(void* p, float v) { Store<uint16_t>(p, KXLow16(KXTruncInt32((double)v * 65536.0))); }
void WriteDouble(void* p, float v) { Store<double>(p, (double)v); }
void WriteS32(void* p, float v) { Store<int32_t>(p, KXTruncInt32(v)); }

}  // namespace

int KXBytesPerComponent(int pixelType)
{
    static const int kBytes[9] = {1, 2, 4, 1, 2, 2, 2, 8, 4};
    // An unknown type has size 0.
    return (pixelType >= 0 && pixelType <= 8) ? kBytes[pixelType] : 0;
}

KXComponentReader KXReaderForType(int pixelType)
{
    static const KXComponentReader kReaders[9] = {ReadU8,       ReadU16,      ReadFloat,  ReadS8, ReadS16,
                                                  ReadS16Fixed, ReadU16Fixed, ReadDouble, ReadS32};
    // Null for an unknown type, so check before calling.
    return (pixelType >= 0 && pixelType <= 8) ? kReaders[pixelType] : nullptr;
}

KXComponentWriter KXWriterForType(int pixelType)
{
    // Signed 8-bit stores like unsigned 8-bit: the low 8 bits of the 16-bit truncation.
    static const KXComponentWriter kWriters[9] = {WriteU8,       WriteU16,      WriteFloat,  WriteU8, WriteS16,
                                                  WriteS16Fixed, WriteU16Fixed, WriteDouble, WriteS32};
    // For type 3, -1 is stored as byte 255, which ReadS8 reads back as -1.
    return (pixelType >= 0 && pixelType <= 8) ? kWriters[pixelType] : nullptr;
}
