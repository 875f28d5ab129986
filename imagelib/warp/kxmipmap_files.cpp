// KXMipMap and numbered level files: prefix, level number of at least four digits, suffix.
#include <cstdio>
#include <cstring>

#include "imagelib/warp/kxmipmap.h"

bool KXMipMapLevelFileName(char (&name)[256], const char* prefix, int level, const char* suffix)
{
    // Only names that start with the caller's prefix and stay in the prefix's directory are ever
    // formed: a suffix with a path separator, or affixes too long for the buffer, give none.
    if (!prefix || !suffix || level < 0) return false;
    if (std::strlen(prefix) + std::strlen(suffix) > (std::size_t)kKXMipMapMaxNameAffixes) return false;
    if (std::strchr(suffix, '/')) return false;
    const int n = std::snprintf(name, sizeof name, "%s%4.4d%s", prefix, level, suffix);
    return n > 0 && n < (int)sizeof name;
}

namespace {

bool Readable(const char* name)
{
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

KXMipMap::KXMipMap(const char* prefix, const char* suffix, bool transposed)
{
    error = 0;
    ownsLevel0 = true;
    levels = nullptr;
    char name[256];
    if (!KXMipMapLevelFileName(name, prefix, 0, suffix) || !Readable(name)) throw kKXErrFile;
    int count = 1;
    while (KXMipMapLevelFileName(name, prefix, count, suffix) && Readable(name)) ++count;

    levelCount = count;
    ownsLevels = 1;
    levels = static_cast<KXImage**>(AllocMemory((std::size_t)count * sizeof(KXImage*)));
    std::memset(levels, 0, (std::size_t)count * sizeof(KXImage*));
    KXImage* temp = nullptr;
    try {
        for (int i = 0; i < count; ++i) {
            KXMipMapLevelFileName(name, prefix, i, suffix);
            if (!transposed) {
                levels[i] = QN_NEW KXImage(name, 0);
                continue;
            }
            temp = QN_NEW KXImage(name, 0);
            levels[i] = QN_NEW KXImage(0, temp->height, temp->width, temp->channels, temp->pixelType, 0);
            KXThrowIfError(levels[i]->error);
            levels[i]->CopyTranspose(temp);
            delete temp;
            temp = nullptr;
        }
    } catch (KXErr) {
        delete temp;
        FreeLevels();
        throw;
    }
    SetSizeFromLevel0();
}

void KXMipMap::WriteLevels(const char* prefix, const char* suffix, int option) const
{
    char name[256];
    for (int i = 0; i < levelCount && levels; ++i) {
        if (!KXMipMapLevelFileName(name, prefix, i, suffix)) return;
        if (levels[i]) levels[i]->WriteFile(name, option);
    }
}
