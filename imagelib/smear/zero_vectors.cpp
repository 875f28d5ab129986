// Filling the zero vectors of an encoded field from their non-zero neighbours.
//
// The fill repeats: find the zero vector with the most non-zero neighbours (the first in raster
// order among equals), then follow a chain from it, each step filling the current pixel with
// the mean of its non-zero neighbours and moving to its most surrounded zero neighbour. Finding
// the start by scanning the whole field after every chain is quadratic on large fields, so the
// zero vectors are kept in one ordered set per neighbour count; the choice is the same pixel the
// scan would make. When the sets cannot be allocated the scan is used.
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/smear/kxvectorfield.h"

namespace
{

// The neighbour order of every step: below, above, right, left, then the four diagonals.
const int kDX[8] = {0, 0, 1, -1, -1, -1, 1, 1};
const int kDY[8] = {1, -1, 0, 0, -1, 1, -1, 1};

// A set of indices 0..n-1 that answers its smallest member: a bit per index and, above it,
// levels of one bit per non-empty word, so every operation touches one word per level.
class BitTree
{
public:
    static const int kMaxLevels = 12;

    // Words the tree needs for n indices.
    static size_t Words(size_t n)
    {
        size_t total = 0;
        do {
            n = (n + 63) / 64;
            total += n;
        } while (n > 1);
        return total;
    }
    // Uses `storage` (Words(n) words, cleared by the caller).
    void Attach(size_t n, uint64_t* storage)
    {
        levels = 0;
        do {
            n = (n + 63) / 64;
            level[levels++] = storage;
            storage += n;
        } while (n > 1);
    }
    bool Empty() const { return level[levels - 1][0] == 0; }
    size_t First() const
    {
        size_t i = 0;
        for (int d = levels - 1; d >= 0; --d) i = i * 64 + (size_t)__builtin_ctzll(level[d][i]);
        return i;
    }
    void Insert(size_t i)
    {
        for (int d = 0; d < levels; ++d, i /= 64) {
            uint64_t& w = level[d][i / 64];
            const bool wasEmpty = w == 0;
            w |= (uint64_t)1 << (i % 64);
            if (!wasEmpty) return;
        }
    }
    void Erase(size_t i)
    {
        for (int d = 0; d < levels; ++d, i /= 64) {
            uint64_t& w = level[d][i / 64];
            w &= ~((uint64_t)1 << (i % 64));
            if (w != 0) return;
        }
    }

private:
    uint64_t* level[kMaxLevels] = {};
    int levels = 0;
};

template <class T>
class ZeroVectorFill
{
public:
    explicit ZeroVectorFill(KXImage* f) : field(f), w(f->width), h(f->height) {}

    // The pixel (x, y), or null outside the field.
    T* At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
        return reinterpret_cast<T*>(field->PixelAddress(x, y));
    }
    bool Zero(int x, int y) const { return IsZeroVector<T>(At(x, y)); }
    int NonZeroNeighbours(int x, int y) const
    {
        int n = 0;
        for (int k = 0; k < 8; ++k) n += IsNonZeroVector<T>(At(x + kDX[k], y + kDY[k])) ? 1 : 0;
        return n;
    }

    // The mean of the non-zero neighbours plus the offset; when that is a zero vector, the
    // first non-zero neighbour.
    void FillOne(int x, int y) const
    {
        float sum[2] = {0.0f, 0.0f}, count = 0.0f;
        const T* first = nullptr;
        for (int k = 0; k < 8; ++k) {
            const T* q = At(x + kDX[k], y + kDY[k]);
            if (!IsNonZeroVector<T>(q)) continue;
            if (!first) first = q;
            sum[0] += (float)q[0];
            sum[1] += (float)q[1];
            count += 1.0f;
        }
        T v[2];
        for (int c = 0; c < 2; ++c) {
            const float m = sum[c] / count + KXZeroBand<T>::kOffset;
            if constexpr (KXPixelTraits<T>::kIsFloat)
                v[c] = m;
            else if constexpr (sizeof(T) == 1)
                v[c] = KXCastU8(m);
            else
                v[c] = KXCastU16(m);
        }
        if (IsZeroVector<T>(v)) {
            v[0] = first[0];
            v[1] = first[1];
        }
        T* p = At(x, y);
        p[0] = v[0];
        p[1] = v[1];
    }

    // Runs the fill with a start finder: Start(&index) gives the scan's choice, Count(x, y)
    // the current non-zero neighbours of a zero vector, Filled(x, y) is told of every fill.
    template <class Finder>
    void Run(Finder& finder) const
    {
        size_t start;
        while (finder.Start(&start)) {
            int x = (int)(start % (size_t)w), y = (int)(start / (size_t)w);
            for (;;) {
                FillOne(x, y);
                finder.Filled(x, y);
                int best = 0, nx = 0, ny = 0;
                for (int k = 0; k < 8; ++k) {
                    const int qx = x + kDX[k], qy = y + kDY[k];
                    if (!Zero(qx, qy)) continue;
                    const int c = finder.Count(qx, qy);
                    if (c > best) {
                        best = c;
                        nx = qx;
                        ny = qy;
                    }
                }
                if (best == 0) break;
                x = nx;
                y = ny;
            }
        }
    }

    KXImage* field;
    int w, h;
};

// Finds each start by scanning the whole field, as the rule is written; needs no memory.
template <class T>
struct ScanFinder {
    const ZeroVectorFill<T>& fill;
    bool Start(size_t* index) const
    {
        int best = 0;
        for (int y = 0; y < fill.h; ++y)
            for (int x = 0; x < fill.w; ++x) {
                if (!fill.Zero(x, y)) continue;
                const int c = fill.NonZeroNeighbours(x, y);
                if (c > best) {
                    best = c;
                    *index = (size_t)y * (size_t)fill.w + (size_t)x;
                }
            }
        return best > 0;
    }
    int Count(int x, int y) const { return fill.NonZeroNeighbours(x, y); }
    void Filled(int, int) const {}
};

// Keeps every zero vector with at least one non-zero neighbour in the set of its count, ordered
// by raster index; the start is the first member of the highest non-empty set.
template <class T>
class BucketFinder
{
public:
    BucketFinder(const ZeroVectorFill<T>& f, size_t n, uint8_t* countStorage, uint64_t* treeStorage)
        : fill(f), counts(countStorage)
    {
        const size_t words = BitTree::Words(n);
        for (int c = 0; c < 8; ++c) sets[c].Attach(n, treeStorage + (size_t)c * words);
        for (int y = 0; y < fill.h; ++y)
            for (int x = 0; x < fill.w; ++x) {
                const size_t i = Index(x, y);
                counts[i] = fill.Zero(x, y) ? (uint8_t)fill.NonZeroNeighbours(x, y) : 0;
                if (counts[i] > 0) Set(counts[i]).Insert(i);
            }
    }
    bool Start(size_t* index) const
    {
        for (int c = 8; c >= 1; --c)
            if (!Set(c).Empty()) {
                *index = Set(c).First();
                return true;
            }
        return false;
    }
    int Count(int x, int y) const { return counts[Index(x, y)]; }
    void Filled(int x, int y)
    {
        const size_t i = Index(x, y);
        if (counts[i] > 0) Set(counts[i]).Erase(i);
        counts[i] = 0;
        for (int k = 0; k < 8; ++k) {
            const int qx = x + kDX[k], qy = y + kDY[k];
            if (!fill.Zero(qx, qy)) continue;
            const size_t q = Index(qx, qy);
            if (counts[q] > 0) Set(counts[q]).Erase(q);
            Set(++counts[q]).Insert(q);
        }
    }

private:
    size_t Index(int x, int y) const { return (size_t)y * (size_t)fill.w + (size_t)x; }
    BitTree& Set(int c) { return sets[c - 1]; }
    const BitTree& Set(int c) const { return sets[c - 1]; }

    const ZeroVectorFill<T>& fill;
    uint8_t* counts;
    BitTree sets[8];
};

// Memory of the bucket finder, freed on every way out.
struct FinderMemory {
    ~FinderMemory()
    {
        FreeMemory(trees);
        FreeMemory(counts);
    }
    uint8_t* counts = nullptr;
    uint64_t* trees = nullptr;
};

template <class T>
void FillZeroVectorsOf(KXImage* field)
{
    const ZeroVectorFill<T> fill(field);
    const uint64_t n = (uint64_t)field->width * (uint64_t)field->height;
    const uint64_t words = 8 * (uint64_t)BitTree::Words((size_t)n);
    FinderMemory memory;
    if (n <= SIZE_MAX && words <= SIZE_MAX / 8) {
        try {
            memory.counts = static_cast<uint8_t*>(AllocMemory((size_t)n));
            memory.trees = static_cast<uint64_t*>(AllocMemory((size_t)words * 8));
        } catch (KXErr) {
        }
    }
    if (memory.trees) {
        std::memset(memory.trees, 0, (size_t)words * 8);
        BucketFinder<T> finder(fill, (size_t)n, memory.counts, memory.trees);
        fill.Run(finder);
    } else {
        ScanFinder<T> finder{fill};
        fill.Run(finder);
    }
}

}  // namespace

void KXImage::FillZeroVectors()
{
    if (!data || channels < 2 || width < 1 || height < 1) return;
    KXWithPixelType(pixelType, [&](auto tag) { FillZeroVectorsOf<typename decltype(tag)::type>(this); });
}
