// Flow inversion: the moved mesh of a forward flow scan-converted into the backward flow, the
// uncovered pixels filled from their surroundings.
#include "imagelib/forward/kxinvertflow.h"

#include <cmath>
#include <cstdio>

#include "imagelib/raster/kxscanconvert.h"

namespace
{

// Inverts a forward flow by drawing it as a moved mesh. InvertFlow checks the images, clears the
// result and the mask, runs the mesh pass on the calling thread, turns the mask from coverage into
// holes and hands it to the fill. The mask thus changes meaning midway: nonzero means drawn during
// the mesh pass, 255 means hole afterwards. The write rule is a template parameter from the mesh
// loop down to the single pixel, so last-wins and running-mean passes share one path.
const char kMismatch[] = "can't warp image, input files not of correct types and sizes\n";

// Write rules of one covered pixel: the result's two floats and the pixel's mask byte.
struct LastWins {
    static void Write(float* pixel, uint8_t* count, const float* value)
    {
        pixel[0] = value[0];
        pixel[1] = value[1];
        *count = 1;
    }
};

struct RunningMean {
    static void Write(float* pixel, uint8_t* count, const float* value)
    {
        // The count is also the mean's weight, so the mask must be zero before the first triangle.
        // With n = 1, a stored 4 and a new 8 give (1 x 4 + 8) / 2 = 6.
        const int n = *count;
        if (n == 0) {
            pixel[0] = value[0];
            pixel[1] = value[1];
            *count = 1;
            return;
        }
        // A full counter stays at 255: every later value enters with weight 1/256.
        const float k = (float)n, k1 = (float)(n + 1);
        pixel[0] = (k * pixel[0] + value[0]) / k1;
        pixel[1] = (k * pixel[1] + value[1]) / k1;
        if (n < 255) *count = (uint8_t)(n + 1);
    }
};

// The scan converter's per-pixel step over the result and the mask.
template <class Rule>
class InvertStep
{
public:
    InvertStep(KXImage* result, KXImage* mask) : result(result), mask(mask) {}
    // Must run before Pixel on each row: it fixes the two row pointers that Pixel indexes by
    // column.
    void Row(int y)
    {
        values = result->RowAs<float>(y);
        counts = mask->Row(y);
    }
    void Pixel(int x, const float* a) { Rule::Write(values + 2 * (ptrdiff_t)x, counts + x, a); }

private:
    KXImage* result;
    KXImage* mask;
    float* values = nullptr;
    uint8_t* counts = nullptr;
};

bool Finite(const InvertFlowVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.carriedX) && std::isfinite(v.carriedY);
}

// A triangle with a bad corner is dropped whole. An inner node belongs to six triangles, so one
// NaN vector can leave a patch uncovered.
template <class Rule>
void ScanInverted(const InvertFlowVertex* triangle, int maxX, int maxY, KXImage* result, KXImage* mask,
                  QNMP_Mutex** rowLocks)
{
    if (!Finite(triangle[0]) || !Finite(triangle[1]) || !Finite(triangle[2])) return;
    kxraster::MutexRowLocks locks(rowLocks);
    InvertStep<Rule> step(result, mask);
    kxraster::ScanTriangle<2>(triangle, maxX, maxY, locks, step);
}

// Node (10, 4) with vector (2.5, -1) lands at (12.5, 3) carrying (-2.5, 1), which leads from the
// landing point back to (10, 4).
inline InvertFlowVertex Node(int c, int r, const float* vectors)
{
    const float u = vectors[2 * (ptrdiff_t)c], v = vectors[2 * (ptrdiff_t)c + 1];
    return {(float)c + u, (float)r + v, -u, -v};
}

template <class Rule>
void MeshRows(int firstRow, int lastRow, const InvertFlowContext* context, QNIdleAndProgressClass* progress,
              float* bufferA, float* bufferB, QNMP_Mutex** rowLocks)
{
    QNIdleAndProgressClass local(progress);
    const int W = context->width, maxX = W - 1, maxY = context->height - 1;
    // Loaded even when the band has no cells, so firstRow must be a valid flow row.
    InvertFlowLoadRow(bufferA, firstRow, 0, W - 1, context->flow);
    // A one-row image ends here with nothing drawn, so its whole mask later turns into holes. Past
    // this point n is at least 1 and can divide the progress fraction.
    if (firstRow >= lastRow) return;
    const int n = lastRow - firstRow;
    float* up = bufferA;
    float* down = bufferB;
    for (int j = 0; j < n; ++j) {
        const int r = firstRow + j;
        local.ProgressIdle((float)j / (float)n);
        InvertFlowLoadRow(down, r + 1, 0, W - 1, context->flow);
        for (int c = context->firstColumn; c < context->lastColumn; ++c) {
            const InvertFlowVertex a = Node(c, r, up), b = Node(c + 1, r, up);
            const InvertFlowVertex d = Node(c, r + 1, down), e = Node(c + 1, r + 1, down);
            // Both triangles share the diagonal b-d. The lower one is drawn second, so under last
            // wins it keeps any pixel both of them write.
            const InvertFlowVertex upper[3] = {a, b, d};
            const InvertFlowVertex lower[3] = {e, b, d};
            ScanInverted<Rule>(upper, maxX, maxY, context->result, context->holeMask, rowLocks);
            ScanInverted<Rule>(lower, maxX, maxY, context->result, context->holeMask, rowLocks);
        }
        // The lower vector row becomes the upper one of the next cell row, so each flow row is
        // read once per call.
        float* t = up;
        up = down;
        down = t;
    }
}

bool FlowImage(const KXImage* img) { return img && img->data && img->pixelType == kKXPixelFloat && img->channels == 2; }

}  // namespace

void InvertFlowTriangle(const InvertFlowVertex* triangle, int maxX, int maxY, KXImage* result, KXImage* mask,
                        QNMP_Mutex** rowLocks)
{
    ScanInverted<LastWins>(triangle, maxX, maxY, result, mask, rowLocks);
}

void InvertFlowTriangleMean(const InvertFlowVertex* triangle, int maxX, int maxY, KXImage* result, KXImage* mask,
                            QNMP_Mutex** rowLocks)
{
    ScanInverted<RunningMean>(triangle, maxX, maxY, result, mask, rowLocks);
}

// The buffer is indexed by absolute column, not from firstColumn: with firstColumn 5 the first
// floats written are 10 and 11.
void InvertFlowLoadRow(float* buffer, int row, int firstColumn, int lastColumn, const KXImage* flow)
{
    const float* in = flow->RowAs<float>(row);
    for (int c = firstColumn; c <= lastColumn; ++c) {
        buffer[2 * (ptrdiff_t)c] = in[2 * (ptrdiff_t)c];
        buffer[2 * (ptrdiff_t)c + 1] = in[2 * (ptrdiff_t)c + 1];
    }
}

void InvertFlowMeshRows(int firstRow, int lastRow, int mode, const InvertFlowContext* context,
                        QNIdleAndProgressClass* progress, float* bufferA, float* bufferB, QNMP_Mutex** rowLocks)
{
    if (mode == 1)
        MeshRows<RunningMean>(firstRow, lastRow, context, progress, bufferA, bufferB, rowLocks);
    else
        MeshRows<LastWins>(firstRow, lastRow, context, progress, bufferA, bufferB, rowLocks);
}

// Works in place with lastRow included: bytes 0, 3, 255 become 255, 0, 0. Each row must pass
// through exactly once, as a second pass would turn the covered pixels into holes.
void InvertFlowCoverageToHoles(int, bool, int firstRow, int lastRow, void* mask)
{
    const KXImage* m = static_cast<const KXImage*>(mask);
    for (int y = firstRow; y <= lastRow; ++y) {
        uint8_t* p = m->Row(y);
        for (int x = 0; x < m->width; ++x) p[x] = p[x] == 0 ? 255 : 0;
    }
}

void InvertFlowMeshBandWorker(int band, bool, int firstCellRow, int lastCellRow, void* args)
{
    InvertFlowBandArgs* a = static_cast<InvertFlowBandArgs*>(args);
    try {
        QNIdleAndProgressClass progress(nullptr);
        // The worker's last row is inclusive and the mesh pass's is not, hence the + 1: cell rows
        // 4..7 become the call (4, 8), which reads vector rows 4 to 8.
        InvertFlowMeshRows(firstCellRow, lastCellRow + 1, 1, a->context, &progress, a->buffersA[band],
                           a->buffersB[band], a->context->rowLocks);
    } catch (KXErr e) {
        a->error->store(e);
    }
}

void KXImage::InvertFlow(const KXImage* flow, KXImage* holeMask, QNIdleAndProgressClass* progress)
{
    QNIdleAndProgressClass local(progress);
    // The null tests come first, since the size comparisons dereference flow and holeMask.
    if (!FlowImage(flow) || !FlowImage(this) || !holeMask || !holeMask->data || holeMask->pixelType != kKXPixelU8 ||
        holeMask->channels != 1 || width < 1 || height < 1 || flow->width != width || flow->height != height ||
        holeMask->width != width || holeMask->height != height) {
        fputs(kMismatch, stderr);
        return;
    }
    // This comes before flow is read, so flow must not be this same image.
    KXImage::Clear(this);
    KXImage::Clear(holeMask);
    InvertFlowContext context;
    context.flow = flow;
    context.result = this;
    context.holeMask = holeMask;
    context.width = width;
    context.height = height;
    context.firstColumn = 0;
    context.lastColumn = width - 1;
    try {
        const std::size_t pairs = (std::size_t)(width > height ? width : height);
        KXScratch<float> bufferA(2 * pairs), bufferB(2 * pairs);
        // Passing height - 1 gives cell rows 0 to height - 2, the last of which reads vector row
        // height - 1. One thread draws everything, so no row locks are given.
        InvertFlowMeshRows(0, height - 1, 0, &context, &local, bufferA.get(), bufferB.get(), nullptr);
    } catch (KXErr e) {
        KXThrowIfError(e);
    }
    try {
        // Runs only after the whole mesh pass, because a pixel still at 0 may yet be covered by a
        // later triangle.
        QNMP_Dispatch(QNMP_ThreadCount(height), height, InvertFlowCoverageToHoles, holeMask);
    } catch (KXErr e) {
        KXThrowIfError(e);
    }
    FillHoles(holeMask, &local);
}
