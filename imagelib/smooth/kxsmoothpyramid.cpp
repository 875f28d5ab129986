// KXSmoothPyramid: level count and allocation, building, fractional-level sampling, and the
// bilinear resize between 1-channel float images.
#include "imagelib/smooth/kxsmoothpyramid.h"

#include <cstring>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/smooth/kxfloatbilinear.h"

namespace {

// 1 plus the number of k >= 1 with floor(m / 2^k) >= minimum, m the smaller side as passed.
int SmoothLevelCount(int width, int height, int minimumSize)
{
    // The floor of 1 keeps the loop finite: with a negative minimum, m would reach 0 and stay
    // above it forever.
    const int minimum = minimumSize < 1 ? 1 : minimumSize;
    int m = width < height ? width : height;
    int count = 1;
    // For 100 x 60 and a minimum of 8, m runs 60, 30, 15, 7; the 7 falls short, so the count is 3.
    while (m > minimum) {
        m /= 2;
        if (m < minimum) break;
        ++count;
    }
    return count;
}

// Sides of at least 2 keep width - 1 and height - 1 above zero, since PrepareRead divides by them.
inline int FloorAtTwo(int side) { return side <= 1 ? 2 : side; }

}  // namespace

KXSmoothPyramid::KXSmoothPyramid(int w, int h, int minimumSize, int channels, int pixelType)
{
    levelCount = SmoothLevelCount(w, h, minimumSize);
    error = 0;
    usableLevelCount = 0;
    levels = static_cast<KXImage**>(AllocMemory((std::size_t)levelCount * sizeof(KXImage*)));
    // Null slots let CountLevels and the destructor work on an array that was only partly filled.
    std::memset(levels, 0, (std::size_t)levelCount * sizeof(KXImage*));
    width = FloorAtTwo(w);
    height = FloorAtTwo(h);
    lastColumn = width - 1;
    lastRow = height - 1;
    int lw = width, lh = height;
    for (int i = 0; i < levelCount; ++i) {
        int code = 0;
        try {
            levels[i] = QN_NEW KXImage(0, lw, lh, channels, pixelType, 0);
            code = levels[i]->error;
        } catch (KXErr e) {
            // A thrown code of 0 would read as success below, so it becomes the memory error.
            code = e != 0 ? e : kKXErrMemory;
        }
        if (code != 0) {
            // Slot i is included because an image can be constructed and still report an error; if
            // its constructor threw, the slot is null and the delete does nothing. levelCount
            // keeps its value, so later code has to test the slots themselves.
            for (int k = 0; k <= i; ++k) {
                delete levels[k];
                levels[k] = nullptr;
            }
            error = code;
            return;
        }
        // Each side halves on its own and stops at 2: 100 x 3 is followed by 50 x 2.
        lw = FloorAtTwo(lw / 2);
        lh = FloorAtTwo(lh / 2);
    }
}

KXSmoothPyramid::~KXSmoothPyramid()
{
    if (levels) {
        for (int i = 0; i < levelCount; ++i) delete levels[i];
        FreeMemory(levels);
    }
}

int KXSmoothPyramid::CountLevels() const
{
    // Counting stops at the first gap, so the levels below the result are contiguous and can be
    // indexed without further tests.
    int n = 0;
    while (levels && n < levelCount && levels[n] && levels[n]->data) ++n;
    return n;
}

int KXSmoothPyramid::UpdateLevelCount()
{
    usableLevelCount = CountLevels();
    return usableLevelCount;
}

void KXSmoothPyramid::Build(const KXImage* input)
{
    const int n = CountLevels();
    if (n == 0 || !input) return;
    KXImage* level0 = levels[0];
    if (input->width == level0->width && input->height == level0->height)
        KXCopyImage(level0, input);
    else
        ResampleFloatBilinear(level0, input);
    // The blur runs on a scratch copy because level i itself is read later and must keep its own
    // detail.
    for (int i = 0; i + 1 < n; ++i) {
        KXImagePtr scratch = KXNewWorkImage(levels[i]->width, levels[i]->height, 1, kKXPixelFloat);
        KXCopyImage(scratch.get(), levels[i]);
        scratch->BlurGaussian(5.0f, 0);
        ResampleFloatBilinear(levels[i + 1], scratch.get());
    }
}

KXSmoothPyramidRead KXSmoothPyramid::PrepareRead(float level) const
{
    KXSmoothPyramidRead r;
    // This count is 0 until UpdateLevelCount runs, and Build does not set it; until then every
    // level gives an empty read.
    const int u = usableLevelCount;
    if (!(level >= 0.0f)) level = 0.0f;  // below 0, or not a number: level 0
    // L + 1 > u - 1 also covers L > u - 1; comparing the level itself keeps huge values away
    // from the truncation.
    if (level >= (float)(u - 1)) return r;
    // With 4 usable levels, 2.5 pairs levels 2 and 3 at weight 0.5, while 3.0 has already returned
    // empty.
    const int L = KXTruncInt32(level);
    const KXImage* a = levels[L];
    const KXImage* b = levels[L + 1];
    // Levels are read as 1-channel float images; a pyramid made in another format has no values.
    if (!KXIsMonoFloat(a) || !KXIsMonoFloat(b)) return r;
    // Scaling by side minus one maps last column to last column: from width 100 to 50, x = 99
    // times 49/99 gives 49.
    const double w0 = (double)(width - 1), h0 = (double)(height - 1);
    r.lower = a;
    r.upper = b;
    r.lowerScaleX = (double)(a->width - 1) / w0;
    r.lowerScaleY = (double)(a->height - 1) / h0;
    r.upperScaleX = (double)(b->width - 1) / w0;
    r.upperScaleY = (double)(b->height - 1) / h0;
    r.weight = level - (float)L;
    return r;
}

float KXSmoothPyramidRead::At(float x, float y) const
{
    if (!lower) return 0.0f;
    const KXImage& a = *lower;
    const KXImage& b = *upper;
    float xa = (float)((double)x * lowerScaleX);
    float ya = (float)((double)y * lowerScaleY);
    // The negated comparison also sends a NaN position to 0.
    if (!(xa >= 0.0f)) xa = 0.0f;
    if (xa > (float)(a.width - 1)) xa = (float)(a.width - 1);
    if (!(ya >= 0.0f)) ya = 0.0f;
    if (ya > (float)(a.height - 1)) ya = (float)(a.height - 1);
    const double va = KXFloatBilinearAt(a, xa, ya);

    // The upper level keeps one pixel away from its left and top border, and from its right
    // border (and bottom, when it is more than two rows high) by half a pixel or more.
    float xb = (float)((double)x * upperScaleX);
    float yb = (float)((double)y * upperScaleY);
    if (!(xb > 0.0f))
        xb = 1.0f;
    else if (xb >= (float)b.width - 1.5f)
        xb = (float)(b.width - 2);
    // In a two-row level the bottom limit is skipped, so a y on the last row of level 0 still
    // reads row 1.
    if (!(yb > 0.0f))
        yb = 1.0f;
    else if (b.height > 2 && yb >= (float)b.height - 1.5f)
        yb = (float)(b.height - 2);
    const double vb = KXFloatBilinearAt(b, xb, yb);

    return (float)((1.0 - (double)weight) * va + (double)weight * vb);
}

float KXSmoothPyramid::Sample(float x, float y, float level) const { return PrepareRead(level).At(x, y); }

void KXSmoothPyramid::CopyLevel(KXImage* dst, int index) const
{
    if (!levels || index < 0 || index >= levelCount || !levels[index]) return;
    KXCopyImage(dst, levels[index]);
}

void ResampleFloatBilinear(KXImage* dst, const KXImage* src)
{
    if (!KXIsMonoFloat(dst) || !KXIsMonoFloat(src)) return;
    if (dst->width < 1 || dst->height < 1 || src->width < 1 || src->height < 1) return;
    // Going from 5 columns to 3, the step is 4/2 = 2 and reads columns 0, 2 and 4. A single output
    // column takes step 0, which avoids dividing by zero and reads column 0.
    const double sx = dst->width > 1 ? (double)(src->width - 1) / (double)(dst->width - 1) : 0.0;
    const float sy = dst->height > 1 ? (float)(src->height - 1) / (float)(dst->height - 1) : 0.0f;
    for (int y = 0; y < dst->height; ++y) {
        const float fy = (float)y * sy;
        float* out = dst->RowAs<float>(y);
        for (int x = 0; x < dst->width; ++x) out[x] = (float)KXFloatBilinearAt(*src, (double)x * sx, fy);
    }
}
