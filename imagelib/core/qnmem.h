#pragma once
// Memory layer: every heap block of the image library goes through here, so that a host's
// allocator can be put behind the whole library.
#include <cstddef>

#include "imagelib/core/kxerr.h"

typedef void* (*KXUserMallocFunc)(void* userData, std::size_t size);
typedef void (*KXUserFreeFunc)(void* userData, void* block);

extern void* gUserRefCon;
extern KXUserMallocFunc gUserMallocFunc;
extern KXUserFreeFunc gUserFreeFunc;

void KXRegisterUserMemFuncs(void* userData, KXUserMallocFunc allocHook, KXUserFreeFunc freeHook);
void QNRegisterUserMemFuncs(void* userData, KXUserMallocFunc allocHook, KXUserFreeFunc freeHook);

void* MALLOC(std::size_t size);   // null on failure, never throws
void FREE(void* block);           // no null test: the hook or free() gets what it is given

void* AllocMemory(std::size_t size);  // throws KXErr 1 instead of returning null
void FreeMemory(void* block);         // null does nothing
void* AllocOrReallocMemory(void* old, std::size_t newSize, std::size_t oldSize);

// Root of the library's classes: objects live in memory from the layer above.
class QNMem {
public:
    static void* operator new(std::size_t size, int line);
    static void* operator new[](std::size_t size, int line);
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    static void operator delete(void* block, int line) noexcept;
    static void operator delete[](void* block, int line) noexcept;
};

// Allocation of a library object with the source line as its (unused) tag.
#define QN_NEW new (__LINE__)

// A typed scratch array from the memory layer, released on every path out of its scope.
template <class T>
class KXScratch {
public:
    KXScratch() = default;
    explicit KXScratch(std::size_t count) { Allocate(count); }
    ~KXScratch() { FreeMemory(mData); }
    KXScratch(const KXScratch&) = delete;
    KXScratch& operator=(const KXScratch&) = delete;
    void Allocate(std::size_t count)
    {
        FreeMemory(mData);
        mData = nullptr;
        mData = static_cast<T*>(AllocMemory(count > 0 ? count * sizeof(T) : 1));
    }
    T* get() const { return mData; }
    T& operator[](std::size_t i) const { return mData[i]; }
    T* release()
    {
        T* d = mData;
        mData = nullptr;
        return d;
    }

private:
    T* mData = nullptr;
};
