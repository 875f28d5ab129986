/*
 * Routes the library's heap traffic through a pair of replaceable hooks, falling back to malloc
 * and free. AllocMemory adds the throw on failure and FreeMemory the null test, and the QNMem
 * operators build on those two, so objects and raw blocks share one allocator.
 */
#include "imagelib/core/qnmem.h"

#include <cstdlib>
#include <cstring>

void* gUserRefCon = nullptr;
KXUserMallocFunc gUserMallocFunc = nullptr;
KXUserFreeFunc gUserFreeFunc = nullptr;

void KXRegisterUserMemFuncs(void* userData, KXUserMallocFunc allocHook, KXUserFreeFunc freeHook)
{
    // A block is freed by whichever hook is registered at that moment, so change hooks only while
    // no block is outstanding.
    gUserRefCon = userData;
    gUserMallocFunc = allocHook;
    gUserFreeFunc = freeHook;
}

void QNRegisterUserMemFuncs(void* userData, KXUserMallocFunc allocHook, KXUserFreeFunc freeHook)
{
    KXRegisterUserMemFuncs(userData, allocHook, freeHook);
}

void* MALLOC(std::size_t size)
{
    if (gUserMallocFunc) return gUserMallocFunc(gUserRefCon, size);
    return std::malloc(size);
}

void FREE(void* block)
{
    if (gUserFreeFunc)
        gUserFreeFunc(gUserRefCon, block);
    else
        std::free(block);
}

void* AllocMemory(std::size_t size)
{
    void* p = MALLOC(size);
    if (!p) throw kKXErrMemory;
    return p;
}

void FreeMemory(void* block)
{
    if (block) FREE(block);
}

void* AllocOrReallocMemory(void* old, std::size_t newSize, std::size_t oldSize)
{
    void* p = MALLOC(newSize);
    if (!p) throw kKXErrMemory;  // the old block stays allocated and unchanged
    if (old) {
        // Copies the smaller size: growing from 100 to 200 bytes copies 100, shrinking from 200 to
        // 50 copies 50.
        std::memcpy(p, old, oldSize < newSize ? oldSize : newSize);
        FREE(old);
    }
    return p;
}

void* QNMem::operator new(std::size_t size, int) { return AllocMemory(size); }
void* QNMem::operator new[](std::size_t size, int) { return AllocMemory(size); }
void* QNMem::operator new(std::size_t size) { return AllocMemory(size); }
void* QNMem::operator new[](std::size_t size) { return AllocMemory(size); }
void QNMem::operator delete(void* block) noexcept { FreeMemory(block); }
void QNMem::operator delete[](void* block) noexcept { FreeMemory(block); }
// Called when a constructor throws inside a QN_NEW expression, to give the block back.
void QNMem::operator delete(void* block, int) noexcept { FreeMemory(block); }
void QNMem::operator delete[](void* block, int) noexcept { FreeMemory(block); }
