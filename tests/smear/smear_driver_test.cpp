/*
 * Tests the smear driver end to end, together with two helpers: the turning of vector fields and
 * the limiting of how far a smear may change the source. A Scene supplies matching source, field
 * and length images, and Smear runs the driver on it and returns the destination's bytes for
 * comparison. The driver prepares and turns the field in place, so a second comparable run needs
 * ResetField or a scene of its own. Code turns a thrown KXErr into a value, which lets refusals
 * and aborts be checked like results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/core/qnprogress.h"
#include "imagelib/smear/kxsmear.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace smear_driver_test
{

namespace
{

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

// A source, a field of varied directions (some short) and lengths 0..maxLength.
struct Scene {
    Scene(int w, int h, int type, float maxLength = 6)
        : src(w, h, 4, type, 1),
          field(w, h, 2, kKXPixelFloat, 0),
          lengths(w, h, 1, kKXPixelFloat, 1),
          maxLength(maxLength)
    {
        FillNoise(src, 11);
        ResetField();
        // The remainder runs from 0 to 12, so lengths span 0 to maxLength inclusive: at (1, 0)
        // with a maximum of 6 it is 7 / 12 * 6 = 3.5. The lambda captures the constructor's
        // parameter, not the member of the same name.
        FillImage(lengths, [=](int x, int y, int) { return (float)((x * 7 + y * 3) % 13) / 12.0f * maxLength; });
    }
    void ResetField()
    {
        FillImage(field, [](int x, int y, int c) {
            // Tested before the component is looked at, so both components become 0.02 and the
            // vector is about 0.028 long, against 2 for the others.
            if ((x + 2 * y) % 17 == 0) return 0.02f;
            const float a = 0.05f * (float)(x - 2 * y);
            return c ? 2.0f * std::sin(a) : 2.0f * std::cos(a);
        });
    }
    KXImage src, field, lengths;
    float maxLength;
};

std::vector<uint8_t> Smear(Scene& s, int type, float amount, float rotation, int weight, int direction, int path,
                           int bilinear, uint8_t skip = 0, QNIdleAndProgressClass* progress = nullptr)
{
    KXImage dst(s.src.width, s.src.height, 4, type, 0);
    // A known old content: where no kernel writes, 3 remains for the limiting step to work on.
    FillImage(dst, [](int, int, int) { return 3.0f; });
    SmearAlongField(&dst, &s.src, &s.field, amount, &s.lengths, s.maxLength, rotation, weight, direction, path,
                    (uint8_t)bilinear, progress, skip);
    return ImageBytes(dst);
}

// Fails on one chosen report. The counter is atomic because bands may report from several threads,
// and since each increment yields a different number, exactly one call can match and throw.
struct Thrower : QNIdleAndProgressClass {
    explicit Thrower(int at) : at(at) {}
    void ProgressIdle(float) override
    {
        if (++calls == at) throw kKXErrAborted;
    }
    int at;
    std::atomic<int> calls{0};
};

// kKXErrQuiet stands for a normal return, so a call that wrongly succeeds fails the comparison
// with the expected code. Exceptions of other types pass through.
KXErr Code(const std::function<void()>& f)
{
    try {
        f();
    } catch (KXErr e) {
        return e;
    }
    return kKXErrQuiet;
}

}  // namespace

TEST(RotateVectorField, TurnsAndSnaps)
{
    KXImage f(3, 2, 2, kKXPixelFloat, 1);
    const float v[6][2] = {{3, 0}, {0, 0}, {1, 0}, {0, -2}, {0.6f, 0.8f}, {-5, 0}};
    // Restores the six vectors before each turn, because RotateVectorField overwrites the field.
    auto load = [&] {
        for (int i = 0; i < 6; ++i)
            for (int c = 0; c < 2; ++c) SetComponentValue(f, i % 3, i / 3, c, v[i][c]);
    };
    load();
    RotateVectorField(&f, 90.0f);
    // The turn takes (x, y) to (-y, x) and also normalises: (0, -2) becomes (1, 0). The zero
    // vector comes out as (0, 1), just as if it had been (1, 0).
    const float want90[6][2] = {{0, 1}, {0, 1}, {0, 1}, {1, 0}, {-0.8f, 0.6f}, {0, -1}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(GetComponent(f, i % 3, i / 3, c), want90[i][c]) << i;
    // Index 4 is left out because (0.6, 0.8) does not end on an axis. The others must be exact,
    // although the sine and cosine of a quarter turn carry float error.
    for (int i : {0, 1, 2, 3, 5})
        for (int c = 0; c < 2; ++c) EXPECT_EQ(GetComponent(f, i % 3, i / 3, c), want90[i][c]) << i;  // snapped
    load();
    RotateVectorField(&f, 180.0f);
    EXPECT_EQ(GetComponent(f, 2, 0, 0), -1.0f);
    EXPECT_EQ(GetComponent(f, 2, 0, 1), 0.0f);
    // An angle of 0 keeps every vector, lengths included; other fields are left alone.
    load();
    const auto before = ImageBytes(f);
    RotateVectorField(&f, 0.0f);
    EXPECT_EQ(ImageBytes(f), before);
    // Three components in one field and 8-bit components in the other: both must come back
    // unchanged even with a real angle.
    KXImage f3(3, 2, 3, kKXPixelFloat, 0), f8(3, 2, 2, kKXPixelU8, 0);
    FillNoise(f3, 1);
    FillNoise(f8, 2);
    const auto b3 = ImageBytes(f3), b8 = ImageBytes(f8);
    RotateVectorField(&f3, 30.0f);
    RotateVectorField(&f8, 30.0f);
    EXPECT_EQ(ImageBytes(f3), b3);
    EXPECT_EQ(ImageBytes(f8), b8);
}

TEST(ClampChange, LimitsEachComponent)
{
    // 8-bit, amount 0.5: 100 smeared to 250 is pulled to 100 + 127.5 and rounded; 200 is within.
    KXImage d8(2, 1, 4, kKXPixelU8, 0), s8(2, 1, 4, kKXPixelU8, 0);
    FillImage(s8, [](int, int, int) { return 100.0f; });
    FillImage(d8, [](int x, int, int c) { return c == 3 ? 100.0f : x ? 200.0f : (c ? 0.0f : 250.0f); });
    KXClampChangeArgs a8{&d8, &s8, 0.5f};
    ClampChange(0, true, 0, 0, &a8);
    EXPECT_EQ(GetComponent(d8, 0, 0, 0), 228);
    EXPECT_EQ(GetComponent(d8, 0, 0, 1), 0);  // 100 - 127.5 + 0.5 is below 0
    EXPECT_EQ(GetComponent(d8, 1, 0, 0), 200);
    EXPECT_EQ(GetComponent(d8, 1, 0, 3), 100);
    // 16-bit, amount 0.25.
    KXImage d16(1, 1, 4, kKXPixelU16, 0), s16(1, 1, 4, kKXPixelU16, 0);
    FillImage(s16, [](int, int, int c) { return c ? 60000.0f : 1000.0f; });
    FillImage(d16, [](int, int, int c) { return c ? 0.0f : 40000.0f; });
    // A quarter of the full scale 65535 is 16383.75. The lower limit plus the half is 43616.75 and
    // is stored as 43616, so the half is added first and the sum then truncated.
    KXClampChangeArgs a16{&d16, &s16, 0.25f};
    ClampChange(0, true, 0, 0, &a16);
    EXPECT_EQ(GetComponent(d16, 0, 0, 0), 17384);  // 1000 + 16383.75 + 0.5
    EXPECT_EQ(GetComponent(d16, 0, 0, 1), 43616);  // 60000 - 16383.75 + 0.5
    // Float: limited values stay within the positive normal floats.
    KXImage df(1, 1, 4, kKXPixelFloat, 0), sf(1, 1, 4, kKXPixelFloat, 0);
    const float s[4] = {0.0f, -3.0f, 0.5f, 0.2f}, d[4] = {0.5f, -3.5f, 0.5f, 0.9f};
    for (int c = 0; c < 4; ++c) {
        SetComponentValue(sf, 0, 0, c, s[c]);
        SetComponentValue(df, 0, 0, c, d[c]);
    }
    // An amount of 0 shrinks the permitted range to the source value itself. Sources 0 and -3 are
    // then raised to the smallest positive normal float, while 0.9 simply returns to 0.2.
    KXClampChangeArgs af{&df, &sf, 0.0f};
    ClampChange(0, true, 0, 0, &af);
    EXPECT_EQ(GetComponent(df, 0, 0, 0), 1.1754944e-38f);
    EXPECT_EQ(GetComponent(df, 0, 0, 1), 1.1754944e-38f);
    EXPECT_EQ(GetComponent(df, 0, 0, 2), 0.5f);  // unchanged components stay
    EXPECT_EQ(GetComponent(df, 0, 0, 3), 0.2f);
}

TEST(SmearAlongField, DirectionModesTwoAndThree)
{
    for (uint8_t skip : {0, 1}) {
        Scene a(40, 30, kKXPixelU8), b(40, 30, kKXPixelU8);
        // Direction 2 must give the bytes of direction 0, and further down 3 those of 1. Two equal
        // scenes are used because each run may alter its own field.
        EXPECT_EQ(Smear(a, kKXPixelU8, 1, 0, 0, 0, 2, 1, skip), Smear(b, kKXPixelU8, 1, 0, 0, 2, 2, 1, skip));
        a.ResetField();
        b.ResetField();
        EXPECT_EQ(Smear(a, kKXPixelU8, 1, 0, 1, 1, 1, 0, skip), Smear(b, kKXPixelU8, 1, 0, 1, 3, 1, 0, skip));
    }
}

TEST(SmearAlongField, AmountLimitsTheChange)
{
    for (int type : kTypes) {
        // Amount 0 gives an integer source back exactly; a float source at least within its
        // positive normals.
        Scene s(30, 20, type);
        // Whatever the smear computed, a limit of 0 has to bring each component back to the
        // source.
        const auto out = Smear(s, type, 0.0f, 0, 1, 1, 2, 1);
        if (type != kKXPixelFloat) {
            EXPECT_EQ(out, ImageBytes(s.src)) << type;
        }
        // At 0.99999 or more the smear stands.
        s.ResetField();
        // The reference without limiting, which 0.99999 has to match byte for byte.
        const auto full = Smear(s, type, 1.0f, 0, 0, 1, 0, 1);
        s.ResetField();
        EXPECT_EQ(Smear(s, type, 0.99999f, 0, 0, 1, 0, 1), full);
    }
    // Weight profile 2 writes nothing, yet the limit pulls the old content toward the source.
    Scene s(10, 8, kKXPixelU8);
    FillImage(s.src, [](int, int, int) { return 200.0f; });
    // The old value 3 lies below the lower limit of 72.5, so it is lifted there and rounded to 73.
    const auto out = Smear(s, kKXPixelU8, 0.5f, 0, 2, 0, 0, 0);
    for (uint8_t b : out) ASSERT_EQ(b, 73);  // 200 - 127.5 + 0.5
    // A source larger than the destination: the smear covers the destination, no limiting.
    Scene big(12, 10, kKXPixelU8);
    // With a constant source each mean is 200 whatever the path and length, so the check needs no
    // knowledge of the walks.
    FillImage(big.src, [](int, int, int) { return 200.0f; });
    KXImage dst(10, 8, 4, kKXPixelU8, 0);
    SmearAlongField(&dst, &big.src, &big.field, 0.0f, &big.lengths, big.maxLength, 0, 0, 0, 0, 0, nullptr, 0);
    for (uint8_t b : ImageBytes(dst)) ASSERT_EQ(b, 200);
}

TEST(SmearAlongField, RefusalsAndTheFieldThatStays)
{
    // Mismatched layouts are refused after the field was prepared and turned.
    Scene s(8, 6, kKXPixelU16);
    // A vector of length 0.3 along x. Finding (0, 1) after the refused call shows that it was both
    // normalised and turned by 90 degrees before the layouts were compared.
    SetComponentValue(s.field, 1, 1, 0, 0.3f);
    SetComponentValue(s.field, 1, 1, 1, 0.0f);
    KXImage d8(8, 6, 4, kKXPixelU8, 0), d3(8, 6, 3, kKXPixelU16, 0);
    EXPECT_EQ(Code([&] { SmearAlongField(&d8, &s.src, &s.field, 1, &s.lengths, 6, 90, 0, 0, 0, 0, nullptr, 0); }),
              kKXErrMemory);
    EXPECT_EQ(GetComponent(s.field, 1, 1, 0), 0.0f);
    EXPECT_EQ(GetComponent(s.field, 1, 1, 1), 1.0f);
    EXPECT_EQ(Code([&] { SmearAlongField(&d3, &s.src, &s.field, 1, &s.lengths, 6, 0, 0, 0, 0, 0, nullptr, 1); }),
              kKXErrMemory);

    // Images the kernels cannot read are refused before anything is touched.
    Scene t(8, 6, kKXPixelU8);
    KXImage dst(8, 6, 4, kKXPixelU8, 0), wide(9, 6, 4, kKXPixelU8, 0);
    KXImage f3(8, 6, 3, kKXPixelFloat, 0), f8(8, 6, 2, kKXPixelU8, 0), l2(8, 6, 2, kKXPixelFloat, 0);
    KXImage l8(8, 6, 1, kKXPixelU8, 0), shortField(8, 5, 2, kKXPixelFloat, 0), narrowLengths(7, 6, 1, kKXPixelFloat, 0);
    const auto field = ImageBytes(t.field);
    // Each case spoils one argument: component count, component type, height or width, or a null
    // pointer.
    struct Case {
        KXImage* dst;
        const KXImage* src;
        KXImage* field;
        const KXImage* lengths;
    } cases[] = {{&dst, &t.src, &f3, &t.lengths},         {&dst, &t.src, &f8, &t.lengths},
                 {&dst, &t.src, &t.field, &l2},           {&dst, &t.src, &t.field, &l8},
                 {&dst, &t.src, &shortField, &t.lengths}, {&dst, &t.src, &t.field, &narrowLengths},
                 {&wide, &t.src, &t.field, &t.lengths},   {&dst, nullptr, &t.field, &t.lengths},
                 {&dst, &t.src, nullptr, &t.lengths},     {&dst, &t.src, &t.field, nullptr}};
    for (const Case& c : cases) {
        // The angle of 45 degrees would visibly change the field, so an unchanged field proves
        // that the refusal came before the turning.
        EXPECT_EQ(Code([&] { SmearAlongField(c.dst, c.src, c.field, 1, c.lengths, 6, 45, 0, 0, 0, 0, nullptr, 0); }),
                  kKXErrMemory);
        EXPECT_EQ(ImageBytes(t.field), field);
    }
    // Maximum lengths no buffer can hold.
    for (float max : {std::numeric_limits<float>::infinity(), 1e30f, 3e18f})
        EXPECT_EQ(Code([&] { SmearAlongField(&dst, &t.src, &t.field, 1, &t.lengths, max, 0, 0, 0, 0, 0, nullptr, 1); }),
                  kKXErrMemory)
            << max;
}

TEST(SmearAlongField, LengthsOutsideTheContractRunClean)
{
    Scene s(24, 20, kKXPixelFloat, 4);
    FillImage(s.lengths, [](int x, int, int) {
        // Neighbouring columns hold a length far too large, a negative one, NaN and infinity, so
        // each row mixes all four.
        const float v[4] = {50.0f, -3.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
        return v[x % 4];
    });
    // Run under the sanitizers, this shows that no walk leaves its band's weight buffer.
    for (int path = 0; path < 3; ++path)
        for (float max : {4.0f, 0.5f, -1.0f, std::nanf(""), 0.0f}) {
            s.ResetField();
            s.maxLength = max;
            Smear(s, kKXPixelFloat, 1, 0, path % 2, 1, path, 1);
            // The second run swaps the weight profile, direction and sampling, which takes each
            // path through both profiles. It reuses the field left by the first run, which is fine
            // as nothing is compared.
            Smear(s, kKXPixelFloat, 1, 0, 1 - path % 2, 0, path, 0);
        }
    // A maximum of -1 counts as 0: every pixel keeps its source value.
    s.ResetField();
    s.maxLength = -1;
    EXPECT_EQ(Smear(s, kKXPixelFloat, 1, 0, 0, 0, 2, 1), ImageBytes(s.src));
}

TEST(SmearAlongField, SameWithOneAndEightCPUs)
{
    for (int type : kTypes)
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(testing::Message() << "type " << type << " path " << path);
            ExpectSameWith1And8CPUs([&] {
                // Built inside the lambda so that each run starts from an unprepared field. Amount
                // 0.4 and angle 30 bring limiting and turning into the comparison too.
                Scene s(256, 256, type, 9);
                return Smear(s, type, 0.4f, 30, path % 2, 1, path, 1);
            });
        }
}

TEST(SmearAlongField, AbortEndsEveryBand)
{
    ScopedCPUs cpus(8);
    for (int at : {1, 5}) {
        Scene s(64, 256, kKXPixelU8);
        Thrower abort(at);
        // The skip flag of 1 leaves out the preparation, so the reports counted here come from the
        // smear itself.
        EXPECT_EQ(Code([&] { Smear(s, kKXPixelU8, 1, 0, 0, 0, 0, 0, 1, &abort); }), kKXErrAborted);
        // Reports are counted before the throw, so a later one from another band would push the
        // count above the failing number.
        EXPECT_EQ(abort.calls.load(), at);  // no report after the failing one reaches the host
    }
    Scene s(64, 256, kKXPixelU8);
    Thrower abort(1);  // the first report of the preparation
    EXPECT_EQ(Code([&] { Smear(s, kKXPixelU8, 1, 0, 0, 0, 0, 0, 0, &abort); }), kKXErrAborted);
}

TEST(SmearAlongField, AllocationFailuresLeaveNothingOutstanding)
{
    Scene s(40, 36, kKXPixelU16);
    KXImage dst(40, 36, 4, kKXPixelU16, 0);
    // The field is reset inside the lambda because a failed attempt may leave it partly prepared.
    // The scene and destination are built outside, which keeps their own allocations out of the
    // runs.
    const int runs = ForEachAllocationFailure([&] {
        s.ResetField();
        SmearAlongField(&dst, &s.src, &s.field, 0.5f, &s.lengths, s.maxLength, 20, 1, 1, 2, 1, nullptr, 0);
    });
    // Guards against a pass in which hardly any allocation was made to fail.
    EXPECT_GT(runs, 2);
}

}  // namespace smear_driver_test
