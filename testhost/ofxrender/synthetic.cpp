#include "testhost/ofxrender/synthetic.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace ofxrender {

namespace {
struct Square {
    double x0, y0, size;  // top-left corner, top row first
    bool Contains(int x, int y) const { return x >= x0 && x < x0 + size && y >= y0 && y < y0 + size; }
};

Square SquareAt(int width, int height, double time)
{
    double size = (width < height ? width : height) / 3.0;
    return Square{width / 6.0 + kSquareStepX * time, height / 3.0 - kSquareStepY * time, std::floor(size)};
}

// Runs fill(first, last) over bands of rows 0..rows-1 on the machine's cores: an HD frame of the
// built-in clip is made while the render waits for it.
template <class Fill>
void InRowBands(int rows, Fill fill)
{
    const int bands = std::max(1, std::min<int>((int)std::thread::hardware_concurrency(), rows / 64));
    if (bands < 2) {
        if (rows > 0) fill(0, rows - 1);
        return;
    }
    auto band = [=](int b) { fill(rows * b / bands, rows * (b + 1) / bands - 1); };
    std::vector<std::thread> threads;
    int b = 1;
    try {
        for (; b < bands; ++b) threads.emplace_back(band, b);
    } catch (const std::system_error&) {
        // no more threads: the bands left run here
    }
    for (; b < bands; ++b) band(b);
    band(0);
    for (auto& t : threads) t.join();
}

// The built-in clip, one row (top row first) at a time, so that a frame can be filled without a
// whole float image in between.
class SyntheticRows {
public:
    SyntheticRows(int width, int height, double time)
        : width_(width), height_(height), sq_(SquareAt(width, height, time)), wave_((size_t)(width > 0 ? width : 0))
    {
        // the background's wave depends on the column only: one sine per column
        for (int x = 0; x < width; ++x) wave_[(size_t)x] = (float)(0.25 + 0.15 * std::sin(x * 0.35));
    }
    // Row `y` as RGBA floats into `out` (width * 4 values).
    void Row(int y, float* out) const
    {
        for (int x = 0; x < width_; ++x) {
            float* p = out + (size_t)x * 4;
            if (sq_.Contains(x, y)) {
                // diagonal stripes that move with the square
                double u = x - sq_.x0, v = y - sq_.y0;
                bool stripe = (int)std::floor((u + v) / 4.0) % 2 == 0;
                p[0] = stripe ? 0.95f : 0.6f;
                p[1] = stripe ? 0.85f : 0.2f;
                p[2] = (float)(0.2 + 0.6 * v / sq_.size);
            } else {
                bool check = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = wave_[(size_t)x];
                p[1] = check ? 0.45f : 0.3f;
                p[2] = (float)(0.3 + 0.4 * y / (height_ > 1 ? height_ - 1 : 1));
            }
            p[3] = 1.0f;
        }
    }

private:
    int width_, height_;
    Square sq_;
    std::vector<float> wave_;
};
}  // namespace

Image SyntheticFrame(int width, int height, double time)
{
    Image img;
    img.width = width;
    img.height = height;
    img.bits = 8;
    img.rgba.resize((size_t)width * height * 4);
    SyntheticRows rows(width, height, time);
    for (int y = 0; y < height && width > 0; ++y) rows.Row(y, img.Pixel(0, y));
    return img;
}

testhost::Frame SyntheticSource(int width, int height, double time, testhost::Depth depth)
{
    testhost::Frame f = testhost::Frame::MakeToFill(width, height, depth, 4);
    const SyntheticRows rows(width, height, time);
    InRowBands(height, [&](int first, int last) {
        std::vector<float> row((size_t)(width > 0 ? width : 0) * 4);
        for (int y = first; y <= last; ++y) {
            rows.Row(height - 1 - y, row.data());  // frame rows run bottom-up
            f.SetRow(y, row.data());
        }
    });
    return f;
}

testhost::Frame SyntheticVectors(int width, int height, double time, double maxDisplacement, testhost::Depth depth)
{
    testhost::Frame f = testhost::Frame::MakeToFill(width, height, depth, 4);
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
    InRowBands(height, [&](int first, int last) {
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < width; ++x) {
                bool moving = sq.Contains(x, height - 1 - y);  // frame rows run bottom-up
                f.Set(x, y, 0, moving ? alongX : still);
                f.Set(x, y, 1, moving ? alongY : still);
                f.Set(x, y, 2, 0);
                f.Set(x, y, 3, 1);
            }
    });
    return f;
}

}  // namespace ofxrender
