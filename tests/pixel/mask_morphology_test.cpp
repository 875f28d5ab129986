#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/mask_morphology.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace mask_morphology_test
{

namespace {

// Masks drawn as text: '#' 255, '.' 0, digits 1..9 for small values, 'a' 128, 'b' 64.
KXImage* Draw(const std::vector<std::string>& rows, int bottomUp = 0)
{
    KXImage* m = new KXImage((int)rows[0].size(), (int)rows.size(), 1, kKXPixelU8, bottomUp);
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) {
            const char ch = rows[y][x];
            m->Row(y)[x] = ch == '#' ? 255 : ch == 'a' ? 128 : ch == 'b' ? 64 : ch == '.' ? 0 : (uint8_t)(ch - '0');
        }
    return m;
}

std::vector<std::string> Text(const KXImage* m)
{
    std::vector<std::string> out;
    for (int y = 0; y < m->height; ++y) {
        std::string r;
        for (int x = 0; x < m->width; ++x) {
            const uint8_t v = m->Row(y)[x];
            r += v == 255 ? '#' : v == 128 ? 'a' : v == 64 ? 'b' : v == 0 ? '.' : v < 10 ? (char)('0' + v) : '?';
        }
        out.push_back(r);
    }
    return out;
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(DilateMask, OnePixelGrowsToABlockAndBordersAreRefilled)
{
    KXImage* m = Draw({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
    EXPECT_EQ(m->DilateMask(0), 0);
    EXPECT_EQ(m->IsMaskEmpty(), 0);
    EXPECT_EQ(Text(m)[3], "...#...");
    EXPECT_EQ(m->DilateMask(1), 0);
    EXPECT_EQ(Text(m), (Rows{".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}));
    delete m;
    KXImage* s = Draw({".....", ".....", "..#..", ".....", "....."}, 1);
    s->DilateMask(1);
    EXPECT_EQ(s->IsMaskFull(), 1);
    delete s;
}

TEST(DilateMask, FeatheredRingsHalveOutward)
{
    KXImage* m = Draw({"...........", "...........", "...........", "...........", "....###....", "....###....",
                       "....###....", "...........", "...........", "...........", "..........."});
    EXPECT_EQ(m->DilateMaskFeathered(2), 0);
    EXPECT_EQ(Text(m), (Rows{"...........", "...........", "..bbbbbbb..", "..baaaaab..", "..ba###ab..",
                             "..ba###ab..", "..ba###ab..", "..baaaaab..", "..bbbbbbb..", "...........",
                             "..........."}));
    delete m;
    // Against a straight edge every step adds a column: 128, 64, ... 2, and 9 steps run 7.
    KXImage band(14, 4, 1, kKXPixelU8, 0);
    FillImage(band, [](int x, int, int) { return x < 3 ? 255.0f : 0.0f; });
    band.DilateMaskFeathered(9);
    const int want[14] = {255, 255, 255, 128, 64, 32, 16, 8, 4, 2, 0, 0, 0, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 14; ++x) EXPECT_EQ(band.Row(y)[x], want[x]) << x << "," << y;
}

// A dilation stops at the first pass that changes nothing: later passes could change nothing
// either. Each pass allocates its scratch, so a memory that fails after 64 allocations stands in
// for a pass counter: a huge count that ran every pass would fail there. The reference is one
// pass at a time, each a call of its own that no stop can shorten.
TEST(DilateMask, AHugeCountEndsAtTheFirstPassThatChangesNothing)
{
    const std::vector<Rows> masks = {
        // the first pass grows nothing; its border refill puts 128s beside the corner pixel, whose
        // sums then let the second pass grow
        {".....", ".a...", ".....", ".....", "....."},
        {".......", "...#...", ".......", ".......", "......9", "......."},  // grows from one pixel
        {"......", "......", "......", "......"},                            // nothing to grow
        {"####", "####", "####"},                                            // already full
        {"9...", "..9.", "....", "a..."},                                    // sums stay below 255
    };
    for (const Rows& rows : masks) {
        SCOPED_TRACE(rows[0]);
        std::unique_ptr<KXImage> want(Draw(rows)), got(Draw(rows));
        for (int i = 0; i < 40; ++i) want->DilateMask(1);
        {
            CountingMemHooks hooks(64);
            int r = -1;
            EXPECT_NO_THROW(r = got->DilateMask(INT_MAX));
            EXPECT_EQ(r, 0);
            EXPECT_EQ(hooks.Failures(), 0);
        }
        EXPECT_EQ(Text(got.get()), Text(want.get()));
    }
}

TEST(GrowMaskByRule, RulesOnOneNeighbourhood)
{
    // The neighbourhood of (2, 2) in src; the pixel itself is clear in this image.
    struct Case {
        int rule;
        Rows src;
        bool sets;
    } cases[] = {
        {0, {".....", ".....", ".....", ".....", "....."}, true},
        {0, {".....", ".....", "..#..", ".....", "....."}, false},
        {1, {".....", ".#...", ".....", ".....", "....."}, true},
        {2, {".....", ".#...", ".....", ".....", "....."}, false},
        {3, {".....", ".#...", ".....", ".....", "....."}, true},
        {5, {".....", "..#..", ".#...", ".....", "....."}, true},
        {6, {".....", ".#.#.", ".....", ".....", "....."}, true},
        {7, {".....", ".....", ".#...", "..#..", "....."}, true},   // W and S, SW clear
        {7, {".....", ".....", ".#...", ".##..", "....."}, false},  // SW set
        {8, {".....", ".##..", ".....", ".....", "....."}, true},
        {8, {".....", ".###.", ".....", ".....", "....."}, false},
        {9, {".....", ".###.", ".#...", ".....", "....."}, true},
        {10, {".....", "..#..", ".#.#.", "..#..", "....."}, true},
        {11, {".....", ".#.#.", ".....", ".#.#.", "....."}, true},
        {13, {".....", ".....", "...#.", "..##.", "....."}, true},
        {14, {".....", "..##.", "...#.", ".....", "....."}, true},
        {17, {".....", ".##..", ".#...", ".....", "....."}, true},  // rule 15
        {17, {".....", ".#...", "...#.", ".....", "....."}, false},
        {21, {".....", ".###.", ".#.#.", ".###.", "....."}, true},
        {21, {".....", ".###.", ".#.#.", ".##..", "....."}, false},
        {22, {".....", "..#..", "..#..", "..#..", "....."}, true},
        {23, {".....", "..#..", "..#..", "..#..", "....."}, false},
        {24, {".....", ".....", ".###.", ".....", "....."}, true},
        {25, {".....", ".###.", ".###.", ".###.", "....."}, false},
    };
    for (auto& c : cases) {
        KXImage* src = Draw(c.src);
        KXImage* img = Draw({".....", ".....", ".....", ".....", "....."});
        img->GrowMaskByRule(src, c.rule);
        EXPECT_EQ(img->Row(2)[2] == 255, c.sets) << "rule " << c.rule;
        delete src;
        delete img;
    }
}

TEST(GrowMaskByRule, NeverClearsAndRefillsTheBorder)
{
    KXImage* a = Draw({"......", ".#....", "......", "....#.", "......"});
    KXImage* copy = Draw({"......", ".#....", "......", "....#.", "......"});
    a->GrowMaskByRule(copy, 0);  // every clear interior pixel is set
    EXPECT_EQ(a->IsMaskFull(), 1);
    KXImage* b = Draw({"......", "......", "......", "......", "......"});
    KXImage* clear = Draw({"......", "......", "......", "......", "......"});
    b->GrowMaskByRule(clear, 8);  // an all-clear pair: the whole mask becomes full
    EXPECT_EQ(b->IsMaskFull(), 1);
    b->ClearMask();
    b->GrowMaskByRule(b, 8);  // reading itself, a pixel sees the ones set before it
    EXPECT_EQ(Text(b)[1], "######");
    EXPECT_EQ(Text(b)[2], "##..##");
    delete clear;
    KXImage* c = Draw({"#.....", "......", "..#...", "......", "......"});
    c->GrowMaskByRule(c, 30);  // no rule: only the border refill
    EXPECT_EQ(Text(c), (Rows{"......", "......", "..#...", "......", "......"}));
    for (KXImage* p : {a, copy, b, c}) delete p;
}

TEST(MorphMask, KindZeroGrowsBothMasks)
{
    KXImage* a = Draw({".........", ".........", ".........", ".........", "....#....", ".........", ".........",
                       ".........", "........."});
    KXImage* b = Draw({".........", ".........", ".........", ".........", "....#....", ".........", ".........",
                       ".........", "........."});
    KXMorphMask(a, b, 2, 1, 0);
    const Rows twice = {".........", ".........", "..#####..", "..#####..", "..#####..", "..#####..", "..#####..",
                        ".........", "........."};
    EXPECT_EQ(Text(a), twice);
    EXPECT_EQ(Text(b), twice);
    KXImage* c = Draw({"...", ".#.", "..."});
    KXImage* d = Draw({"...", "...", "..."});
    KXMorphMask(c, d, -1, 1, 0);  // a negative count copies b into a
    EXPECT_EQ(c->IsMaskEmpty(), 1);
    KXMorphMask(a, c, 1, 1, 0);  // other size: nothing
    EXPECT_EQ(Text(a), twice);
    for (KXImage* p : {a, b, c, d}) delete p;
}

TEST(MaskErosion, FieldErosionLooksOnlyAtItsOwnField)
{
    // (2, 3) has one full same-field neighbour two rows above: kept. (6, 3) has full direct
    // neighbours in rows 2 and 4 but none in rows 1, 3 and 5: cleared.
    KXImage* m = Draw({"...........", "..#........", ".....###...", "..#...#....", ".....###...", "...........",
                       "...........", "..........."});
    EXPECT_EQ(KXFieldMaskErode(m, 1), 0);
    EXPECT_EQ(Text(m), (Rows{"...........", "..#........", ".....###...", "..#........", ".....###...",
                             "...........", "...........", "..........."}));
    EXPECT_EQ(KXFieldMaskErode(nullptr, 3), 0);
    delete m;
}

TEST(MaskErosion, MaskHoldsTheInputWhateverTheScratchHolds)
{
    const Rows in = {".......", ".###...", ".###.#.", ".###...", ".......", "......."};
    // The isolated pixel goes; the border then takes the nearest interior pixels.
    const Rows out = {"####...", "####...", "####...", "####...", ".......", "......."};
    for (int scratchKind : {0, 1, 2}) {
        KXImage* m = Draw(in);
        KXImage* junk = Draw({"#######", "#######", "#######", "#######", "#######", "#######"});
        KXImage* small = Draw({"##", "##"});
        KXMaskErode(m, scratchKind == 0 ? junk : scratchKind == 1 ? nullptr : small, 1);
        EXPECT_EQ(Text(m), out) << scratchKind;
        if (scratchKind == 0) {
            EXPECT_EQ(Text(junk), out);  // ends as the result
        }
        delete m;
        delete junk;
        delete small;
    }
}

// Pass k of an erosion clears a set pixel whose neighbours sum below 254 + 255 k. A pixel of a
// full mask keeps its 2040 through pass 7 and loses it at pass 8, which clears every set pixel
// it looks at; passes after the ninth find nothing left, so a huge count gives the bytes of nine
// (and, through the allocation limit, never runs its passes: each field erosion pass allocates).
TEST(MaskErosion, PassesPastTheNinthChangeNothing)
{
    auto full = [] { return Draw({"#######", "#######", "#######", "#######", "#######", "#######"}); };
    const Rows clearedField = {"#######", "#######", "#.....#", "#.....#", "#######", "#######"};
    for (int passes : {8, 9, INT_MAX}) {
        SCOPED_TRACE(passes);
        std::unique_ptr<KXImage> field(full()), progressive(full());
        {
            CountingMemHooks hooks(64);
            int r = -1;
            EXPECT_NO_THROW(r = KXFieldMaskErode(field.get(), passes));
            EXPECT_EQ(r, 0);
        }
        KXImage scratch(7, 6, 1, kKXPixelU8, 0);
        KXMaskErode(progressive.get(), &scratch, passes);
        if (passes == 8) {
            EXPECT_EQ(field->IsMaskFull(), 1);
            EXPECT_EQ(progressive->IsMaskFull(), 1);
        } else {
            EXPECT_EQ(Text(field.get()), clearedField);
            EXPECT_EQ(progressive->IsMaskEmpty(), 1);
        }
    }
}

TEST(MaskDilation, VerticalNeedsFullNeighboursDirectionalGrowsOneWay)
{
    KXImage* v = Draw({"..#.9..", ".......", "...#...", "......."});
    EXPECT_EQ(KXMaskDilateVertical(v), 0);
    EXPECT_EQ(Text(v)[1], "..##...");  // the 9 above does not count
    EXPECT_EQ(Text(v)[2], "...#...");
    delete v;

    struct Case {
        int direction;
        bool withScratch;
        std::string row2, row3;
    } cases[] = {
        {1, true, ".......", "..###.."},
        {2, true, "...#...", "...#..."},
        {3, true, "...#...", "..###.."},
        {4, true, "..#.#..", "...#..."},
        {5, false, "..###..", "..###.."},
        {1, false, ".......", "...#..."},  // no scratch: only the edge refill
    };
    for (auto& c : cases) {
        KXImage* m = Draw({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
        KXImage scratch(7, 7, 1, kKXPixelU8, 0);
        KXMaskDilateDirectional(m, c.withScratch ? &scratch : nullptr, 1, c.direction);
        EXPECT_EQ(Text(m)[2], c.row2) << c.direction;
        EXPECT_EQ(Text(m)[3], c.row3) << c.direction;
        delete m;
    }
}

TEST(MaskAdjust, NegativeGrowShrinksABlock)
{
    KXImage* m = Draw({"........", ".#####..", ".#####..", ".#####..", ".#####..", ".#####..", "........",
                       "........"});
    EXPECT_EQ(KXMaskAdjust(m, 0, -1, 0), 0);
    EXPECT_EQ(Text(m), (Rows{"........", "........", "..###...", "..###...", "..###...", "........", "........",
                             "........"}));
    EXPECT_EQ(KXMaskAdjust(m, 0, 1, 1), 0);  // grow back, then one feathered ring
    EXPECT_EQ(Text(m)[0], "######aa");
    EXPECT_EQ(Text(m)[3], "######aa");
    EXPECT_EQ(Text(m)[6], "aaaaaaaa");
    delete m;
}

TEST(MaskEdges, BandsTakeTheFirstInnerRowAndColumn)
{
    KXImage* m = Draw({"1234567", "2345678", "3456789", "4567891", "5678912"});
    m->ExtendMaskEdges(2, 1);
    // Row 0 takes row 1 before its columns change; the last row takes row 3 after.
    EXPECT_EQ(Text(m), (Rows{"2345678", "4445666", "5556777", "6667888", "6667888"}));
    m->ExtendMaskEdges(-1, 0);  // refused
    m->ExtendMaskEdges(0, 5);
    EXPECT_EQ(Text(m)[0], "2345678");
    delete m;
}

TEST(MaskMorphology, ScratchAllocationFailuresThrowAndFree)
{
    ForEachAllocationFailure([] {
        KXImage m(9, 9, 1, kKXPixelU8, 0);
        FillImage(m, [](int x, int y, int) { return (x == 4 && y == 4) ? 255.0f : 0.0f; });
        m.DilateMask(2);
        KXFieldMaskErode(&m, 2);
        KXMaskDilateVertical(&m);
        KXMaskAdjust(&m, 1, -1, 2);
    });
}

TEST(MorphMask, InvertingKindsStayInsideTheMasksAndOtherKindsDoNothing)
{
    // Kinds 1 and 2 alternate grows with inversions; whatever they compose, both masks stay
    // binary and a mask of another kind is left alone.
    for (int kind : {1, 2, 9})
        for (int count : {1, 3, -1}) {
            KXImage* a = Draw({"........", ".####...", ".#.##...", ".####...", "........", "........"});
            KXImage* b = Draw({"........", ".####...", ".#.##...", ".####...", "........", "........"});
            const Rows before = Text(a);
            KXMorphMask(a, b, count, 1, kind);
            for (KXImage* m : {a, b})
                for (const std::string& r : Text(m)) EXPECT_EQ(r.find_first_not_of(".#"), std::string::npos);
            if (kind == 9 || count < 0) {
                EXPECT_EQ(Text(a), before) << kind << " " << count;
            }
            delete a;
            delete b;
        }
}

}  // namespace mask_morphology_test
