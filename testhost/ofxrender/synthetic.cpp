#include "testhost/ofxrender/synthetic.h"

#include <cmath>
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
}  // namespace

Image SyntheticFrame(int width, int height, double time)
{
    Image img;
    img.width = width;
    img.height = height;
    img.bits = 8;
    img.rgba.resize((size_t)width * height * 4);
    Square sq = SquareAt(width, height, time);
    // the background's wave depends on the column only: one sine per column
    std::vector<float> wave((size_t)(width > 0 ? width : 0));
    for (int x = 0; x < width; ++x) wave[(size_t)x] = (float)(0.25 + 0.15 * std::sin(x * 0.35));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = img.Pixel(x, y);
            if (sq.Contains(x, y)) {
                // diagonal stripes that move with the square
                double u = x - sq.x0, v = y - sq.y0;
                bool stripe = (int)std::floor((u + v) / 4.0) % 2 == 0;
                p[0] = stripe ? 0.95f : 0.6f;
                p[1] = stripe ? 0.85f : 0.2f;
                p[2] = (float)(0.2 + 0.6 * v / sq.size);
            } else {
                bool check = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = wave[(size_t)x];
                p[1] = check ? 0.45f : 0.3f;
                p[2] = (float)(0.3 + 0.4 * y / (height > 1 ? height - 1 : 1));
            }
            p[3] = 1.0f;
        }
    return img;
}

testhost::Frame SyntheticVectors(int width, int height, double time, double maxDisplacement, testhost::Depth depth)
{
    testhost::Frame f = testhost::Frame::Make(width, height, depth, 4);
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
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool moving = sq.Contains(x, height - 1 - y);  // frame rows run bottom-up
            f.Set(x, y, 0, moving ? alongX : still);
            f.Set(x, y, 1, moving ? alongY : still);
            f.Set(x, y, 2, 0);
            f.Set(x, y, 3, 1);
        }
    return f;
}

}  // namespace ofxrender
