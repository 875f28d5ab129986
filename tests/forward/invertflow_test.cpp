// Flow inversion: coverage of the moved mesh, the write rules, the edge cases of the scan
// conversion, the band worker, failures and defined behaviour on absurd vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxinvertflow.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace invertflow_test
{

namespace
{

// A flow of the given size whose vector at (x, y) is f(x, y).
void FillFlow(KXImage& flow, const std::function<std::pair<float, float>(int, int)>& f)
{
    for (int y = 0; y < flow.height; ++y)
        for (int x = 0; x < flow.width; ++x) {
            const auto v = f(x, y);
            SetComponentValue(flow, x, y, 0, v.first);
            SetComponentValue(flow, x, y, 1, v.second);
        }
}

struct Inversion {
    Inversion(int w, int h, int flowBottomUp = 0)
        : flow(w, h, 2, kKXPixelFloat, flowBottomUp), result(w, h, 2, kKXPixelFloat, 0), mask(w, h, 1, kKXPixelU8, 0)
    {
    }
    void Run(QNIdleAndProgressClass* progress = nullptr) { result.InvertFlow(&flow, &mask, progress); }
    float X(int x, int y) const { return GetComponent(result, x, y, 0); }
    float Y(int x, int y) const { return GetComponent(result, x, y, 1); }
    int Mask(int x, int y) const { return (int)GetComponent(mask, x, y, 0); }
    KXImage flow, result, mask;
};

// A result and mask for drawing single triangles into, cleared.
struct Canvas {
    Canvas(int w, int h) : result(w, h, 2, kKXPixelFloat, 0), mask(w, h, 1, kKXPixelU8, 0)
    {
        KXImage::Clear(&result);
        KXImage::Clear(&mask);
    }
    // The rows in which any pixel was written, top to bottom.
    std::vector<int> WrittenRows() const
    {
        std::vector<int> rows;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (GetComponent(mask, x, y, 0) != 0) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    KXImage result, mask;
};

// Records every fraction the operation reports.
class RecordingProgress : public QNIdleAndProgressClass
{
public:
    void ProgressIdle(float f) override
    {
        fractions.push_back(f);
        QNIdleAndProgressClass::ProgressIdle(f);
    }
    std::vector<float> fractions;
};

}  // namespace

TEST(InvertFlow, ZeroFlowCoversEveryPixelInEitherRowOrder)
{
    for (int bottomUp : {0, 1}) {
        Inversion inv(7, 5, bottomUp);
        FillFlow(inv.flow, [](int, int) { return std::make_pair(0.0f, 0.0f); });
        FillImage(inv.result, [](int, int, int) { return 9.0f; });
        inv.Run();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(inv.Mask(x, y), 0) << x << "," << y;
                EXPECT_EQ(inv.X(x, y), 0.0f);
                EXPECT_EQ(inv.Y(x, y), 0.0f);
            }
    }
}

TEST(InvertFlow, UniformTranslationLeavesItsTrailUncovered)
{
    for (float u : {3.0f, -3.0f}) {
        Inversion inv(9, 6);
        FillFlow(inv.flow, [u](int, int) { return std::make_pair(u, 0.0f); });
        inv.Run();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool hole = u > 0 ? x < 3 : x > 5;
                EXPECT_EQ(inv.Mask(x, y), hole ? 255 : 0) << u << ": " << x << "," << y;
                // Filled pixels come from their covered surroundings, which all hold -u.
                if (hole) {
                    EXPECT_NEAR(inv.X(x, y), -u, 1e-4);
                } else {
                    EXPECT_EQ(inv.X(x, y), -u);
                }
                EXPECT_NEAR(inv.Y(x, y), 0.0f, 1e-6);
            }
    }
    // The same translation of a bottom-up flow gives the same bytes.
    Inversion a(9, 6, 0), b(9, 6, 1);
    FillFlow(a.flow, [](int x, int y) { return std::make_pair(1.25f + 0.1f * x, -0.5f * y); });
    FillFlow(b.flow, [](int x, int y) { return std::make_pair(1.25f + 0.1f * x, -0.5f * y); });
    a.Run();
    b.Run();
    EXPECT_EQ(ImageBytes(a.result), ImageBytes(b.result));
    EXPECT_EQ(ImageBytes(a.mask), ImageBytes(b.mask));
}

TEST(InvertFlow, WidthOrHeightOneHasNoCells)
{
    for (auto size : {std::make_pair(1, 6), std::make_pair(6, 1), std::make_pair(1, 1)}) {
        Inversion inv(size.first, size.second);
        FillFlow(inv.flow, [](int, int) { return std::make_pair(0.0f, 0.0f); });
        inv.Run();
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x) EXPECT_EQ(inv.Mask(x, y), 255);
    }
}

TEST(InvertFlow, MismatchPrintsOnceAndChangesNothing)
{
    struct Case {
        int flowW, flowType, flowChannels, resultType, resultChannels, maskW, maskType, maskChannels;
    } cases[] = {
        {5, kKXPixelFloat, 2, kKXPixelFloat, 2, 6, kKXPixelU8, 1},   // mask size
        {6, kKXPixelFloat, 2, kKXPixelFloat, 2, 5, kKXPixelU8, 1},   // flow size
        {5, kKXPixelU16, 2, kKXPixelFloat, 2, 5, kKXPixelU8, 1},     // flow type
        {5, kKXPixelFloat, 3, kKXPixelFloat, 2, 5, kKXPixelU8, 1},   // flow channels
        {5, kKXPixelFloat, 2, kKXPixelU8, 2, 5, kKXPixelU8, 1},      // result type
        {5, kKXPixelFloat, 2, kKXPixelFloat, 4, 5, kKXPixelU8, 1},   // result channels
        {5, kKXPixelFloat, 2, kKXPixelFloat, 2, 5, kKXPixelU16, 1},  // mask type
        {5, kKXPixelFloat, 2, kKXPixelFloat, 2, 5, kKXPixelU8, 2},   // mask channels
    };
    for (const Case& c : cases) {
        KXImage flow(c.flowW, 4, c.flowChannels, c.flowType, 0);
        KXImage result(5, 4, c.resultChannels, c.resultType, 0);
        KXImage mask(c.maskW, 4, c.maskChannels, c.maskType, 0);
        FillNoise(flow, 1);
        FillNoise(result, 2);
        FillNoise(mask, 3);
        const auto resultBefore = ImageBytes(result), maskBefore = ImageBytes(mask);
        StderrCapture err;
        result.InvertFlow(&flow, &mask, nullptr);
        EXPECT_EQ(err.Text(), "can't warp image, input files not of correct types and sizes\n");
        EXPECT_EQ(ImageBytes(result), resultBefore);
        EXPECT_EQ(ImageBytes(mask), maskBefore);
    }
    KXImage result(5, 4, 2, kKXPixelFloat, 0), mask(5, 4, 1, kKXPixelU8, 0);
    StderrCapture err;
    result.InvertFlow(nullptr, &mask, nullptr);
    EXPECT_EQ(err.Text(), "can't warp image, input files not of correct types and sizes\n");
}

// Column 2 of every row moves 2.5 to the left, over columns 0 and 1: the cells to its right are
// drawn later, so their interpolated values win over those of the cells to the left.
TEST(InvertFlow, LaterTriangleWins)
{
    Inversion inv(5, 3);
    FillFlow(inv.flow, [](int x, int) { return std::make_pair(x == 2 ? -2.5f : 0.0f, 0.0f); });
    inv.Run();
    // Cell 2 spans x from -0.5 (carrying 2.5) to 3 (carrying 0).
    const float expected[5] = {2.5f * 3.0f / 3.5f, 2.5f * 2.0f / 3.5f, 2.5f * 1.0f / 3.5f, 0.0f, 0.0f};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_NEAR(inv.X(x, y), expected[x], 1e-5) << x << "," << y;
            EXPECT_EQ(inv.Mask(x, y), 0);
        }

    // Row 2 moves up past row 0: the lower cell rows are drawn over row 0 last.
    Inversion rows(4, 4);
    FillFlow(rows.flow, [](int, int y) { return std::make_pair(0.0f, y == 2 ? -2.5f : 0.0f); });
    rows.Run();
    // Cell row 2 spans y from -0.5 (carrying 2.5) to 3 (carrying 0).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(rows.Y(x, y), 2.5f * (3.0f - y) / 3.5f, 1e-5) << x << "," << y;

    // Within one cell the lower-right triangle is drawn after the upper-left one: the last
    // node folded back over its cell to (0, 0).
    Inversion fold(3, 3);
    FillFlow(fold.flow,
             [](int x, int y) { return x == 2 && y == 2 ? std::make_pair(-2.0f, -2.0f) : std::make_pair(0.0f, 0.0f); });
    fold.Run();
    EXPECT_NEAR(fold.X(1, 1), 2.0f / 3.0f, 1e-6);

    Canvas c(4, 4);
    const InvertFlowVertex upper[3] = {{0, 0, 1, 1}, {3, 0, 1, 1}, {0, 3, 1, 1}};
    const InvertFlowVertex lower[3] = {{3, 3, 2, 2}, {3, 0, 2, 2}, {0, 3, 2, 2}};
    InvertFlowTriangle(upper, 3, 3, &c.result, &c.mask, nullptr);
    InvertFlowTriangle(lower, 3, 3, &c.result, &c.mask, nullptr);
    EXPECT_EQ(GetComponent(c.result, 2, 1, 0), 2.0f);  // on the shared diagonal: written by both
    EXPECT_EQ(GetComponent(c.result, 0, 0, 0), 1.0f);
    EXPECT_EQ(GetComponent(c.result, 3, 3, 0), 2.0f);
}

TEST(InvertFlow, BottomVertexAndLastRow)
{
    // The lowest vertex on row 2 of 5: rows 0 and 1 only.
    Canvas a(5, 5);
    const InvertFlowVertex apex[3] = {{0, 0, 1, 0}, {4, 0, 1, 0}, {2, 2, 1, 0}};
    InvertFlowTriangle(apex, 4, 4, &a.result, &a.mask, nullptr);
    EXPECT_EQ(a.WrittenRows(), (std::vector<int>{0, 1}));

    // A lower edge on row 3 of 5 is not drawn; on the last row it is, from end to end.
    Canvas b(5, 5);
    const InvertFlowVertex above[3] = {{0, 1, 1, 0}, {4, 3, 1, 0}, {0, 3, 1, 0}};
    InvertFlowTriangle(above, 4, 4, &b.result, &b.mask, nullptr);
    EXPECT_EQ(b.WrittenRows(), (std::vector<int>{2}));  // row 1 is its apex: a span of width 0
    Canvas d(5, 5);
    const InvertFlowVertex last[3] = {{0, 2, 1, 0}, {4, 4, 3, 0}, {0, 4, 1, 0}};
    InvertFlowTriangle(last, 4, 4, &d.result, &d.mask, nullptr);
    EXPECT_EQ(d.WrittenRows(), (std::vector<int>{3, 4}));
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(GetComponent(d.mask, x, 4, 0), 1) << x;
        EXPECT_FLOAT_EQ(GetComponent(d.result, x, 4, 0), 1.0f + 0.5f * x);
    }

    // Spans too narrow to draw, though a pixel centre lies on them: 1e-5 on the last row, 1e-8
    // elsewhere.
    Canvas e(5, 5);
    const InvertFlowVertex sliver[3] = {{1, 2, 1, 0}, {1 + 5e-6f, 4, 1, 0}, {1, 4, 1, 0}};
    InvertFlowTriangle(sliver, 4, 4, &e.result, &e.mask, nullptr);
    EXPECT_EQ(GetComponent(e.mask, 1, 4, 0), 0);
    EXPECT_EQ(e.WrittenRows(), (std::vector<int>{3}));  // wider than 1e-8 above the last row
    Canvas f(5, 5);
    const InvertFlowVertex needle[3] = {{2, 0, 1, 0}, {2, 3, 1, 0}, {2, 1.5f, 1, 0}};
    InvertFlowTriangle(needle, 4, 4, &f.result, &f.mask, nullptr);
    EXPECT_TRUE(f.WrittenRows().empty());
}

TEST(InvertFlow, RunningMeanOfOverlappingTriangles)
{
    Canvas c(4, 4);
    const InvertFlowVertex a[3] = {{0, 0, -0.5f, 4}, {3, 0, -0.5f, 4}, {0, 3, -0.5f, 4}};
    const InvertFlowVertex b[3] = {{3, 3, 1, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}};
    InvertFlowTriangleMean(a, 3, 3, &c.result, &c.mask, nullptr);
    InvertFlowTriangleMean(b, 3, 3, &c.result, &c.mask, nullptr);
    EXPECT_EQ(GetComponent(c.mask, 1, 1, 0), 1);
    EXPECT_EQ(GetComponent(c.result, 1, 1, 0), -0.5f);
    EXPECT_EQ(GetComponent(c.mask, 2, 1, 0), 2);  // on the shared diagonal
    EXPECT_EQ(GetComponent(c.result, 2, 1, 0), 0.25f);
    EXPECT_EQ(GetComponent(c.result, 2, 1, 1), 3.0f);
    // From the 256th value on, each enters with weight 1/256 and the count stays at 255.
    Canvas d(2, 2);
    const InvertFlowVertex one[3] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}};
    for (int i = 0; i < 255; ++i) InvertFlowTriangleMean(one, 1, 1, &d.result, &d.mask, nullptr);
    EXPECT_EQ(GetComponent(d.mask, 0, 0, 0), 255);
    const InvertFlowVertex other[3] = {{0, 0, 257, 1}, {1, 0, 257, 1}, {0, 1, 257, 1}};
    InvertFlowTriangleMean(other, 1, 1, &d.result, &d.mask, nullptr);
    EXPECT_EQ(GetComponent(d.mask, 0, 0, 0), 255);
    EXPECT_EQ(GetComponent(d.result, 0, 0, 0), 2.0f);  // (255 + 257) / 256
}

TEST(InvertFlow, AbsurdVectorsRunClean)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, 1e30f, -1e30f, inf, -inf, 0.5f};
    Inversion inv(33, 20);
    FillFlow(inv.flow, [&](int x, int y) {
        const int k = (x * 7 + y * 3) % 11;
        return k < 6 ? std::make_pair(odd[k], 0.25f) : std::make_pair(0.5f, odd[(k + y) % 6]);
    });
    inv.Run();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 33; ++x) {
            EXPECT_TRUE(std::isfinite(inv.X(x, y)) && std::isfinite(inv.Y(x, y))) << x << "," << y;
            EXPECT_TRUE(inv.Mask(x, y) == 0 || inv.Mask(x, y) == 255);
        }
    // Triangles with a vertex that is not a number or not finite draw nothing.
    Canvas c(4, 4);
    for (float bad : {nan, inf, -inf}) {
        const InvertFlowVertex t[3] = {{0, 0, 1, 1}, {3, bad, 1, 1}, {0, 3, 1, 1}};
        const InvertFlowVertex v[3] = {{0, 0, 1, 1}, {3, 0, bad, 1}, {0, 3, 1, 1}};
        InvertFlowTriangle(t, 3, 3, &c.result, &c.mask, nullptr);
        InvertFlowTriangleMean(v, 3, 3, &c.result, &c.mask, nullptr);
    }
    EXPECT_TRUE(c.WrittenRows().empty());
}

TEST(InvertFlow, ProgressAbortAndAllocationFailure)
{
    Inversion inv(12, 9);
    FillFlow(inv.flow, [](int x, int y) { return std::make_pair(0.3f * x - 2.0f, 0.2f * y); });
    RecordingProgress progress;
    inv.Run(&progress);
    // The mesh pass reports j / (H - 1) for each cell row before the fill reports its own.
    ASSERT_GE(progress.fractions.size(), 8u);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(progress.fractions[(size_t)j], (float)j / 8.0f);

    {
        CountingMemHooks hooks;
        QNIdleAndProgressClass stop;
        stop.SetInterrupted(true);
        try {
            inv.Run(&stop);
            ADD_FAILURE() << "no abort";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    const int runs = ForEachAllocationFailure([&] {
        try {
            inv.Run();
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrMemory);
            throw;
        }
    });
    EXPECT_GT(runs, 2);
    // Without a progress object nothing can stop it.
    Inversion quiet(12, 9);
    FillFlow(quiet.flow, [](int x, int y) { return std::make_pair(0.3f * x - 2.0f, 0.2f * y); });
    quiet.Run(nullptr);
    EXPECT_EQ(ImageBytes(quiet.result), ImageBytes(inv.result));
}

TEST(InvertFlow, SameBytesWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        Inversion inv(61, 140);
        FillFlow(inv.flow, [](int x, int y) {
            return std::make_pair(3.0f * std::sin(0.1f * y) + 2.0f, 2.0f * std::cos(0.07f * x) - 1.5f);
        });
        inv.Run();
        std::vector<uint8_t> bytes = ImageBytes(inv.result), mask = ImageBytes(inv.mask);
        bytes.insert(bytes.end(), mask.begin(), mask.end());
        return bytes;
    });
}

namespace
{

// The mesh pass of a context run in row bands by the band worker, with one lock per result row
// and two row buffers per band.
void RunBands(const InvertFlowContext& context)
{
    const int cellRows = context.height - 1;
    const int bands = QNMP_ThreadCount(cellRows);
    const size_t pairs = (size_t)(context.width > context.height ? context.width : context.height);
    std::vector<std::vector<float>> storage((size_t)(2 * bands), std::vector<float>(2 * pairs));
    std::vector<float*> a((size_t)bands), b((size_t)bands);
    for (int i = 0; i < bands; ++i) {
        a[(size_t)i] = storage[(size_t)(2 * i)].data();
        b[(size_t)i] = storage[(size_t)(2 * i + 1)].data();
    }
    std::atomic<int> error{0};
    InvertFlowBandArgs args;
    args.context = &context;
    args.buffersA = a.data();
    args.buffersB = b.data();
    args.error = &error;
    QNMP_Dispatch(bands, cellRows, InvertFlowMeshBandWorker, &args);
    EXPECT_EQ(error.load(), 0);
}

InvertFlowContext ContextOf(Inversion& inv, QNMP_Mutex** locks)
{
    KXImage::Clear(&inv.result);
    KXImage::Clear(&inv.mask);
    InvertFlowContext c;
    c.flow = &inv.flow;
    c.result = &inv.result;
    c.holeMask = &inv.mask;
    c.width = inv.flow.width;
    c.height = inv.flow.height;
    c.lastColumn = inv.flow.width - 1;
    c.rowLocks = locks;
    return c;
}

}  // namespace

TEST(InvertFlow, BandWorkerWithRowLocks)
{
    ScopedCPUs cpus(8);
    const int w = 37, h = 130;
    QNMP_Mutex** locks = QNMP_CreateMutexArray(h);

    // A translation: the bands give the serial pass's bytes.
    Inversion serial(w, h), banded(w, h);
    for (Inversion* inv : {&serial, &banded})
        FillFlow(inv->flow, [](int, int) { return std::make_pair(2.25f, -1.5f); });
    const InvertFlowContext one = ContextOf(serial, nullptr);
    std::vector<float> bufA(2 * h), bufB(2 * h);
    QNIdleAndProgressClass progress;
    InvertFlowMeshRows(0, h - 1, 1, &one, &progress, bufA.data(), bufB.data(), nullptr);
    ASSERT_GT(QNMP_ThreadCount(h - 1), 1);
    RunBands(ContextOf(banded, locks));
    EXPECT_EQ(ImageBytes(banded.result), ImageBytes(serial.result));
    EXPECT_EQ(ImageBytes(banded.mask), ImageBytes(serial.mask));
    EXPECT_EQ(banded.X(20, 60), -2.25f);

    // Columns 1 and 2 cross: pixel 1 of every row lies under a triangle of each cell, one
    // carrying -0.5 there and the other 1, and holds their mean.
    Inversion cross(3, h);
    FillFlow(cross.flow, [](int x, int) { return std::make_pair(x == 1 ? 1.0f : (x == 2 ? -1.0f : 0.0f), 0.0f); });
    RunBands(ContextOf(cross, locks));
    for (int y : {0, 1, 64, 65, h - 1}) {
        EXPECT_EQ(cross.X(1, y), 0.25f) << y;
        EXPECT_EQ(cross.Mask(1, y), 2) << y;
        EXPECT_EQ(cross.X(2, y), -1.0f) << y;
    }
    QNMP_DestroyMutexArray(locks);
}

}  // namespace invertflow_test
