#include "testhost/ofxrender/synthetic.h"

#include "testhost/ofxrender/bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ofxrender {

namespace {
struct Square {
    double x0, y0, size;  // top-left corner, top row first
    bool InColumns(int x) const { return x >= x0 && x < x0 + size; }
    bool InRows(int y) const { return y >= y0 && y < y0 + size; }
};

Square SquareAt(int width, int height, double time)
{
    double size = (width < height ? width : height) / 3.0;
    return Square{width / 6.0 + kSquareStepX * time, height / 3.0 - kSquareStepY * time, std::floor(size)};
}

// The values the clip's pixels are made of, in the form a frame stores them (float fractions, or
// 8- or 16-bit codes): each is coded once, not once for every pixel that shows it.
template <class T>
struct Palette {
    std::vector<T> wave;                                 // the background's red, one per column
    T stripeRed[2], stripeGreen[2], checkGreen[2], one;  // [0] on a stripe or check, [1] off it
};

// The built-in clip, one row (top row first) at a time, so that a frame can be filled without a
// whole float image in between.
class SyntheticRows {
public:
    SyntheticRows(int width, int height, double time)
        : width_(width), height_(height), sq_(SquareAt(width, height, time)), inColumn_((size_t)(width > 0 ? width : 0))
    {
        for (int x = 0; x < width; ++x) inColumn_[(size_t)x] = sq_.InColumns(x);
    }

    // The palette of the clip with every value coded by `code` (float -> T).
    template <class T, class Code>
    Palette<T> Colours(Code code) const
    {
        Palette<T> p;
        // the background's wave depends on the column only: one sine per column
        p.wave.resize((size_t)(width_ > 0 ? width_ : 0));
        for (int x = 0; x < width_; ++x) p.wave[(size_t)x] = code((float)(0.25 + 0.15 * std::sin(x * 0.35)));
        p.stripeRed[0] = code(0.95f), p.stripeRed[1] = code(0.6f);
        p.stripeGreen[0] = code(0.85f), p.stripeGreen[1] = code(0.2f);
        p.checkGreen[0] = code(0.45f), p.checkGreen[1] = code(0.3f);
        p.one = code(1.0f);
        return p;
    }

    // Row `y` as RGBA into `out` (width * 4 values), in the palette's form; the values that change
    // from row to row are coded by `code`.
    template <class T, class Code>
    void Row(int y, const Palette<T>& p, Code code, T* out) const
    {
        const bool inRows = sq_.InRows(y);
        const double v = y - sq_.y0;
        const T squareBlue = inRows ? code((float)(0.2 + 0.6 * v / sq_.size)) : T();
        const T backgroundBlue = code((float)(0.3 + 0.4 * y / (height_ > 1 ? height_ - 1 : 1)));
        for (int x = 0; x < width_; ++x) {
            T* q = out + (size_t)x * 4;
            if (inRows && inColumn_[(size_t)x]) {
                // diagonal stripes that move with the square
                double u = x - sq_.x0;
                const int off = (int)std::floor((u + v) / 4.0) % 2 == 0 ? 0 : 1;
                q[0] = p.stripeRed[off];
                q[1] = p.stripeGreen[off];
                q[2] = squareBlue;
            } else {
                const int off = ((x / 8) + (y / 8)) % 2 == 0 ? 0 : 1;
                q[0] = p.wave[(size_t)x];
                q[1] = p.checkGreen[off];
                q[2] = backgroundBlue;
            }
            q[3] = p.one;
        }
    }

private:
    int width_, height_;
    Square sq_;
    std::vector<char> inColumn_;  // the square's columns
};

float AsIs(float v) { return v; }

// A frame of the clip whose components are stored as T, `code` giving the stored form.
template <class T, class Code>
void FillSource(testhost::Frame& f, const SyntheticRows& rows, Code code)
{
    const Palette<T> colours = rows.Colours<T>(code);
    const size_t perRow = (size_t)f.width * 4;
    InRowBands(f.height, [&](int first, int last) {
        std::vector<T> row(perRow);
        for (int y = first; y <= last; ++y) {
            rows.Row(f.height - 1 - y, colours, code, row.data());  // frame rows run bottom-up
            std::memcpy(f.Row(y), row.data(), perRow * sizeof(T));
        }
    });
}

// The vector frame with its components stored as T: `still` where nothing moves, `alongX` and
// `alongY` in red and green over the square, blue `zero` and alpha `one` everywhere.
template <class T>
void FillVectors(testhost::Frame& f, const Square& sq, T still, T alongX, T alongY, T zero, T one)
{
    const int width = f.width, height = f.height;
    std::vector<char> inColumn((size_t)(width > 0 ? width : 0));
    for (int x = 0; x < width; ++x) inColumn[(size_t)x] = sq.InColumns(x);
    const size_t perRow = (size_t)width * 4;
    InRowBands(height, [&](int first, int last) {
        std::vector<T> row(perRow);
        for (int y = first; y <= last; ++y) {
            const bool inRows = sq.InRows(height - 1 - y);  // frame rows run bottom-up
            for (int x = 0; x < width; ++x) {
                const bool moving = inRows && inColumn[(size_t)x];
                T* q = row.data() + (size_t)x * 4;
                q[0] = moving ? alongX : still;
                q[1] = moving ? alongY : still;
                q[2] = zero;
                q[3] = one;
            }
            std::memcpy(f.Row(y), row.data(), perRow * sizeof(T));
        }
    });
}
}  // namespace

Image SyntheticFrame(int width, int height, double time)
{
    Image img;
    img.width = width;
    img.height = height;
    img.depth = testhost::Depth::Byte;
    img.rgba.resize((size_t)width * height * 4);
    const SyntheticRows rows(width, height, time);
    const Palette<float> colours = rows.Colours<float>(AsIs);
    for (int y = 0; y < height && width > 0; ++y) rows.Row(y, colours, AsIs, img.Pixel(0, y));
    return img;
}

testhost::Frame SyntheticSource(int width, int height, double time, testhost::Depth depth)
{
    testhost::Frame f = testhost::Frame::MakeToFill(width, height, depth, 4);
    if (width <= 0 || height <= 0) return f;
    const SyntheticRows rows(width, height, time);
    // each value coded as Frame::Set codes it
    switch (depth) {
    case testhost::Depth::Byte: FillSource<uint8_t>(f, rows, testhost::Code8); break;
    case testhost::Depth::Short: FillSource<uint16_t>(f, rows, testhost::Code16); break;
    default: FillSource<float>(f, rows, AsIs); break;
    }
    return f;
}

testhost::Frame SyntheticVectors(int width, int height, double time, double maxDisplacement, testhost::Depth depth)
{
    testhost::Frame f = testhost::Frame::MakeToFill(width, height, depth, 4);
    if (width <= 0 || height <= 0) return f;
    Square sq = SquareAt(width, height, time);
    double m = maxDisplacement > 0 ? maxDisplacement : 1;
    // the fraction whose stored code is the mid-range code of v
    auto code = [m, depth](double v) {
        double r = v / m;
        r = r < -1 ? -1 : r > 1 ? 1 : r;
        if (depth == testhost::Depth::Float) return (float)(0.5 + 0.5 * r);
        double full = depth == testhost::Depth::Byte ? 254.0 : 65534.0;
        double half = full / 2.0;  // 127 or 32767
        double c = std::floor(half + half * r + 0.5);
        return (float)(c / (full + 1.0));
    };
    const float still = code(0), alongX = code(kSquareStepX), alongY = code(kSquareStepY);
    // each value coded as Frame::Set codes it
    switch (depth) {
    case testhost::Depth::Byte:
        FillVectors<uint8_t>(f, sq, testhost::Code8(still), testhost::Code8(alongX), testhost::Code8(alongY),
                             testhost::Code8(0), testhost::Code8(1));
        break;
    case testhost::Depth::Short:
        FillVectors<uint16_t>(f, sq, testhost::Code16(still), testhost::Code16(alongX), testhost::Code16(alongY),
                              testhost::Code16(0), testhost::Code16(1));
        break;
    default: FillVectors<float>(f, sq, still, alongX, alongY, 0.0f, 1.0f); break;
    }
    return f;
}

}  // namespace ofxrender
