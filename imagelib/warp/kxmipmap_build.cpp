// KXMipMap from an image: level 0 the image (shared or copied), each further level the level
// before it, copied, blurred and resampled to half size.
#include <cstring>

#include "imagelib/warp/kxmipmap.h"

namespace {

// The blur applied to a copy of a level before it is halved.
struct LevelBlur {
    enum Kind { kBinomial, kGaussian, kEdges } kind;
    int rowEdgeMode;
    int columnEdgeMode;
    void Apply(KXImage& image) const
    {
        switch (kind) {
        case kBinomial: image.BlurBinomial5(); break;
        case kGaussian: image.BlurGaussian(7.0f, 0); break;
        case kEdges: image.BlurBinomial5Edges(rowEdgeMode, columnEdgeMode); break;
        }
    }
};

// Number of levels: halve both sides (from at least the minimum side) while both halves stay at
// least the minimum side.
int LevelCountFor(int w0, int h0, int minSide)
{
    int count = 1;
    while (w0 / 2 >= minSide && h0 / 2 >= minSide) {
        w0 /= 2;
        h0 /= 2;
        ++count;
    }
    return count;
}

KXImage* NewLevel(int w, int h, const KXImage& like)
{
    KXImage* level = QN_NEW KXImage(0, w, h, like.channels, like.pixelType, 0);
    if (level->error) {
        const int code = level->error;
        delete level;
        throw static_cast<KXErr>(code);
    }
    return level;
}

}  // namespace

// Shared by both constructors from an image.
static void BuildLevels(KXMipMap& m, KXImage* image, bool share, int minSide, const LevelBlur& blur)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0) throw kKXErrInput;
    const std::size_t count = (std::size_t)m.levelCount;
    m.levels = static_cast<KXImage**>(AllocMemory(count * sizeof(KXImage*)));
    std::memset(m.levels, 0, count * sizeof(KXImage*));

    if (share && image->width >= minSide && image->height >= minSide) {
        m.levels[0] = image;
        m.ownsLevel0 = false;
    } else {
        m.ownsLevel0 = true;
        m.levels[0] = NewLevel(image->width, image->height, *image);
        KXImage::CopyRegion(m.levels[0], 0, 0, image, 0, 0, image->width, image->height);
    }
    // Blurs work in place: each level before stays unblurred, its copy is blurred and halved. The
    // copies share one work buffer, the size of the first, so no level faults in fresh pages.
    if (count < 2) return;
    const KXImage* first = m.levels[0];
    KXScratch<uint8_t> work((std::size_t)first->width * (std::size_t)first->height * (std::size_t)first->channels *
                            (std::size_t)first->bytesPerComponent);
    for (std::size_t i = 1; i < count; ++i) {
        const KXImage* prev = m.levels[i - 1];
        KXImage temp(work.get(), prev->width, prev->height, prev->channels, prev->pixelType, 0);
        if (temp.error) throw static_cast<KXErr>(temp.error);
        KXImage::CopyRegion(&temp, 0, 0, prev, 0, 0, prev->width, prev->height);
        const int w = prev->width / 2 > minSide ? prev->width / 2 : minSide;
        const int h = prev->height / 2 > minSide ? prev->height / 2 : minSide;
        m.levels[i] = NewLevel(w, h, *image);
        blur.Apply(temp);
        m.levels[i]->ResampleFrom(&temp);
    }
}

static void BuildOrFail(KXMipMap& m, KXImage* image, int throwMode, bool share, int minSide, const LevelBlur& blur)
{
    m.error = 0;
    m.ownsLevels = 1;
    m.ownsLevel0 = true;
    const int w0 = image && image->width > minSide ? image->width : minSide;
    const int h0 = image && image->height > minSide ? image->height : minSide;
    m.levelCount = LevelCountFor(w0, h0, minSide);
    m.width = w0;
    m.height = h0;
    m.lastColumn = w0 - 1;
    m.lastRow = h0 - 1;
    try {
        BuildLevels(m, image, share, minSide, blur);
    } catch (KXErr e) {
        if (m.levels) {
            if (m.ownsLevel0) delete m.levels[0];
            for (int i = 1; i < m.levelCount; ++i) delete m.levels[i];
            FreeMemory(m.levels);
            m.levels = nullptr;
        }
        m.error = e;
        if (throwMode == 1) throw;
    }
}

KXMipMap::KXMipMap(KXImage* image, int throwMode, bool shareLevel0, bool blur)
{
    BuildOrFail(*this, image, throwMode, shareLevel0, blur ? 3 : 2,
                {blur ? LevelBlur::kGaussian : LevelBlur::kBinomial, 0, 0});
}

KXMipMap::KXMipMap(KXImage* image, int throwMode, bool shareLevel0, int rowEdgeMode, int columnEdgeMode)
{
    BuildOrFail(*this, image, throwMode, shareLevel0, 2, {LevelBlur::kEdges, rowEdgeMode, columnEdgeMode});
}
