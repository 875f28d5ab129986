#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbands.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/forward/kxwarpsupersample.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace warpbands_test
{

namespace {

using Alpha = std::function<float(int x, int y)>;

// One pass over a w x h 8-bit source whose alpha is given, under a zero field, into a cleared
// target of its own size.
struct Pass {
    KXImage source, field, dst;
    std::unique_ptr<KXImage2> target, counter;
    WarpParams p;
    Pass(int w, int h, const Alpha& alpha, int writeRule = 1, int step = 1)
        : source(w, h, 4, kKXPixelU8, 1), field(w, h, 2, kKXPixelFloat, 0), dst(w, h, 4, kKXPixelU8, 0)
    {
        FillImage(source, [&](int x, int y, int c) { return c == 3 ? alpha(x, y) : 50.0f; });
        FillImage(field, [](int, int, int) { return 0.0f; });
        target.reset(QN_NEW KXImage2(1, w, h, 4, kKXPixelU8, 0));
        counter.reset(QN_NEW KXImage2(1, w, h, 1, kKXPixelU8, 0));
        ClearImage2(target.get());
        ClearImage2(counter.get());
        p.source = &source;
        p.vectorField = &field;
        p.target = target.get();
        p.counter = counter.get();
        p.sourceWidth = p.fieldWidth = p.destWidth = p.outputWidth = w;
        p.sourceHeight = p.fieldHeight = p.destHeight = p.outputHeight = h;
        p.renderEnlarged = true;
        p.writeRule = writeRule;
        p.gridStep = step;
    }
    void Run(QNIdleAndProgressClass* progress = nullptr) { WarpBands(&dst, &p, progress); }
    WarpScan Scan() const
    {
        int yEnd = 0;
        return WarpScanOf(&p, &yEnd);
    }
    std::vector<int> Box() const
    {
        const WarpScan s = Scan();
        return {s.boxLeft, s.boxRight, s.boxTop, s.boxBottom};
    }
    std::vector<int> Order() const
    {
        const WarpScan s = Scan();
        return {s.xStart, s.xEnd, s.xStep, s.yStart, s.yStep};
    }
    int Covered() const
    {
        int n = 0;
        for (int y = 0; y < counter->height; ++y)
            for (int x = 0; x < counter->width; ++x) n += counter->Row(y)[x] != 0;
        return n;
    }
};

float Opaque(int, int) { return 255.0f; }
float Clear(int, int) { return 0.0f; }

class Aborting : public QNIdleAndProgressClass {
public:
    void ProgressIdle(float) override { throw kKXErrAborted; }
};

}  // namespace

TEST(WarpBands, TheSourceBox)
{
    Pass one(100, 50, [](int x, int y) { return x == 10 && y == 20 ? 255.0f : 0.0f; });
    one.Run();
    EXPECT_EQ(one.Box(), (std::vector<int>{9, 11, 19, 21}));
    EXPECT_EQ(one.Covered(), 4);  // four cells, pixels 10..11 of rows 20..21 (the shift leaves 9 and 19)
    Pass corner(100, 50, [](int x, int y) { return x == 0 && y == 0 ? 255.0f : 0.0f; });
    corner.Run();
    EXPECT_EQ(corner.Box(), (std::vector<int>{0, 1, 0, 1}));
    // nothing visible: nothing drawn, unless a matte asks for the whole grid
    Pass clear(8, 8, Clear);
    clear.Run();
    EXPECT_EQ(clear.Covered(), 0);
    clear.p.hasMatte = 1;
    clear.Run();
    EXPECT_EQ(clear.Box(), (std::vector<int>{0, 7, 0, 7}));
    EXPECT_EQ(clear.Covered(), 8 * 8);
    // a fully transparent 2 x 2 source still draws its one cell
    Pass tiny(2, 2, Clear);
    tiny.Run();
    EXPECT_EQ(tiny.Box(), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_GT(tiny.Covered(), 0);
}

TEST(WarpBands, ScanDirections)
{
    const Alpha box = [](int x, int y) { return x > 10 && x < 30 && y > 20 && y < 40 ? 255.0f : 0.0f; };
    Pass last(50, 50, box, 0, 2);
    last.p.xDirection = 0;
    last.p.yDirection = 0;
    last.Run();
    EXPECT_EQ(last.Box(), (std::vector<int>{10, 30, 20, 40}));
    EXPECT_EQ(last.Order(), (std::vector<int>{30, 10, -2, 40, -2}));
    last.p.xDirection = 0;
    last.p.yDirection = 1;
    last.Run();
    EXPECT_EQ(last.Order(), (std::vector<int>{30, 10, -2, 20, 2}));
    // the running mean ignores the directions
    Pass avg(50, 50, box, 1, 2);
    avg.p.xDirection = 0;
    avg.p.yDirection = 0;
    avg.Run();
    EXPECT_EQ(avg.Order(), (std::vector<int>{10, 30, 2, 20, 2}));
}

TEST(WarpBands, BandsOfAtLeastSixteenLines)
{
    ScopedCPUs cpus(8);
    // memory taken per pass: six per-band tables, six scratch arrays a band, and with several bands
    // the row mutexes and a byte per target pixel for the band that wrote it last
    long mutexAllocations;
    {
        CountingMemHooks hooks;
        QNMP_DestroyMutexArray(QNMP_CreateMutexArray(101));
        mutexAllocations = hooks.Allocations();
    }
    struct Case {
        int rows, bands;
    } cases[] = {{101, 6}, {32, 1}, {17, 1}};  // 100, 31 and 16 lines
    for (const Case& k : cases) {
        Pass single(8, k.rows, Opaque);
        {
            ScopedCPUs one(1);
            single.Run();
        }
        Pass pass(8, k.rows, Opaque);
        CountingMemHooks hooks;
        pass.Run();
        EXPECT_EQ(hooks.Allocations(), 6 + 6 * k.bands + (k.bands > 1 ? mutexAllocations + 1 : 0)) << k.rows;
        EXPECT_EQ(hooks.Outstanding(), 0);
        EXPECT_EQ(pass.Covered(), single.Covered()) << k.rows;  // every cell, whatever the bands
    }
    // the compositing rule draws on the calling thread as one band
    Pass last(8, 101, Opaque, 0);
    CountingMemHooks hooks;
    last.Run();
    EXPECT_EQ(hooks.Allocations(), 12);
}

TEST(WarpBands, AFailingBandIsRaisedOnceEverythingIsFreed)
{
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        for (int rule : {0, 1}) {
            Pass pass(8, 101, Opaque, rule);
            Aborting abort;
            CountingMemHooks hooks;
            try {
                pass.Run(&abort);
                ADD_FAILURE() << "no abort";
            } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrAborted);
            }
            EXPECT_EQ(hooks.Outstanding(), 0);
        }
    }
    // every allocation that fails is raised as KXErr 1, leaving nothing behind
    ScopedCPUs scoped(8);
    Pass pass(8, 101, Opaque);
    ForEachAllocationFailure([&] { pass.Run(); });
}

}  // namespace warpbands_test
