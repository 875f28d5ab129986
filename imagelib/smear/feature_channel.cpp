// Grey features of a colour image: one of 25 measures, shaped by gain, gamma and a linear ramp,
// written back into the image in one of seven ways.
#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/smear/kxedgestrength.h"

namespace
{

// 1/255 as the single-precision factor that brings a 0..255 feature back to 0..1.
const float kOneOver255 = 0.003921568859f;

// The step that follows the tracking-channel conversion of a recipe.
enum class FollowUp {
    None,
    Filter,          // ApplyFilterMode with the recipe's mode, amount, scratch and alpha mask
    FilterDouble,    // the same, then the values doubled
    Double,          // the values doubled
    Equalize,        // histogram equalisation weighted by alpha, on the 0..255 scale
    PlusSaturation,  // luminance + saturation
    Invert,          // white - value
    GradientAngle,   // the angle of the luminance gradient, on the 0..255 scale
    Edges,           // left on the 0..255 scale for the edge steps after the ramp
};

struct Recipe {
    int code;     // ConvertToTrackChannel code
    float white;  // white point of the feature (and scale of the conversion)
    FollowUp followUp;
    unsigned mode;  // filter mode of Filter and FilterDouble, and its amount
    float amount;
    bool scratch;    // the filter takes the scratch image
    bool alphaMask;  // the filter (or equalisation) is weighted by the image's alpha
};

const Recipe kRecipes[25] = {
    {1, 1, FollowUp::None, 0, 0, false, false},             // 1 luminance
    {16, 1, FollowUp::None, 0, 0, false, false},            // 2 red minus luminance
    {17, 1, FollowUp::None, 0, 0, false, false},            // 3 blue minus luminance
    {7, 1, FollowUp::None, 0, 0, false, false},             // 4 saturation
    {1, 1, FollowUp::Filter, 8, 0.5f, true, true},          // 5 distance from the mean luminance
    {19, 1, FollowUp::Double, 0, 0, false, false},          // 6 enhanced luminance, doubled
    {2, 1, FollowUp::None, 0, 0, false, false},             // 7 mean of R, G, B
    {13, 1, FollowUp::None, 0, 0, false, false},            // 8 maximum of R, G, B
    {14, 1, FollowUp::None, 0, 0, false, false},            // 9 middle of R, G, B
    {15, 1, FollowUp::None, 0, 0, false, false},            // 10 minimum of R, G, B
    {1, 1, FollowUp::FilterDouble, 4, 0.5f, true, false},   // 11 Laplacian of the luminance, doubled
    {1, 1, FollowUp::Filter, 19, 0.5f, true, false},        // 12 neighbour differences of the luminance
    {6, 1, FollowUp::None, 0, 0, false, false},             // 13 alpha
    {1, 1, FollowUp::Filter, 14, 0.5f, false, false},       // 14 luminance squared
    {1, 1, FollowUp::Filter, 12, 0.5f, false, false},       // 15 square root of the luminance
    {1, 255, FollowUp::Equalize, 0, 0, false, true},        // 16 equalised luminance
    {1, 1, FollowUp::PlusSaturation, 0, 0, false, false},   // 17 luminance + saturation
    {1, 1, FollowUp::Filter, 16, 127.5f, false, false},     // 18 luminance folded about the middle
    {7, 1, FollowUp::Invert, 0, 0, false, false},           // 19 1 - saturation
    {3, 1, FollowUp::None, 0, 0, false, false},             // 20 channel 0
    {4, 1, FollowUp::None, 0, 0, false, false},             // 21 channel 1
    {5, 1, FollowUp::None, 0, 0, false, false},             // 22 channel 2
    {1, 255, FollowUp::GradientAngle, 0, 0, false, false},  // 23 gradient angle of the luminance
    {1, 1, FollowUp::Filter, 15, 0.5f, true, true},         // 24 folded distance from the mean luminance
    {1, 255, FollowUp::Edges, 0, 0, false, false},          // 25 edge strength of the luminance
};

// Every component v of a 2-channel float field := 255 v + 255.
void OffsetField255(KXImage* v)
{
    for (int y = 0; y < v->height; ++y) {
        float* p = v->RowAs<float>(y);
        for (int i = 0; i < 2 * v->width; ++i) p[i] = 255.0f * p[i] + 255.0f;
    }
}

// Builds the feature into f by the recipe.
void BuildFeature(KXImage* image, KXImage* f, const Recipe& r)
{
    const int w = image->width, h = image->height;
    f->maxValue = r.white;
    f->ConvertToTrackChannel(image, r.code, r.white);
    KXImagePtr scratch, alpha;
    if (r.scratch || r.followUp == FollowUp::PlusSaturation) scratch = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    if (r.alphaMask) {
        alpha = KXNewWorkImage(w, h, 1, kKXPixelU8);
        KXExtractChannel(alpha.get(), image, 3);
    }
    switch (r.followUp) {
    case FollowUp::None:
    case FollowUp::Edges:
        break;
    case FollowUp::Filter:
    case FollowUp::FilterDouble:
        f->ApplyFilterMode(r.scratch ? scratch.get() : nullptr, r.mode, r.amount, alpha.get());
        if (r.followUp == FollowUp::FilterDouble) f->ScaleFloat(2.0f);
        break;
    case FollowUp::Double:
        f->ScaleFloat(2.0f);
        break;
    case FollowUp::Equalize:
        f->EqualizeHistogram(8095, alpha.get());
        f->maxValue = 1.0f;
        f->Scale(kOneOver255);
        break;
    case FollowUp::PlusSaturation:
        scratch->ConvertToTrackChannel(image, 7, 1.0f);
        f->MixFloat(scratch.get(), 0.5f);
        f->Scale(2.0f);
        break;
    case FollowUp::Invert:
        f->InvertFloat();
        break;
    case FollowUp::GradientAngle: {
        KXImagePtr v = KXNewWorkImage(w, h, 2, kKXPixelFloat);
        v->maxValue = 255.0f;
        v->GradientDirectionField(f);
        OffsetField255(v.get());
        f->ConvertToTrackChannel(v.get(), 21, 255.0f);
        f->maxValue = 1.0f;
        f->Scale(kOneOver255);
        break;
    }
    }
}

// The edge steps of feature 25, on a feature still on the 0..255 scale.
void FinishEdges(KXImage* f, bool invert)
{
    KXImagePtr e = KXNewWorkImage(f->width, f->height, 1, kKXPixelFloat);
    KXCopyImage(e.get(), f);
    e->maxValue = 255.0f;
    EdgeStrengthGamma(f, e.get());
    f->GammaGainOffset(1.0f, 2.0f, 0.0f);
    f->ExtendRectEdges(1.0f, 1.0f, (float)(f->width - 2), (float)(f->height - 2), 1);
    if (invert) f->InvertFloat();
    f->maxValue = 1.0f;
    f->Scale(kOneOver255);
}

void WriteBack(KXImage* image, const KXImage* f, int output)
{
    switch (output) {
    case 1:
        image->SetRGBFromFloat(f);
        break;
    case 2:
        image->SetRGBAFromFloat(f);
        break;
    case 3:
        image->CopyWithChannelFromFloat(image, f, 3);
        break;
    case 4:
    case 5:
    case 6:
        image->CopyWithChannelFromFloat(image, f, output - 4);
        break;
    case 7:
        image->ApplyLuminance(f, image);
        break;
    default:
        break;
    }
}

}  // namespace

int KXImage::FeatureChannel(int feature, int output, float gain, float gamma, float low, float high, uint8_t invert)
{
    if (feature < 1 || feature > 25 || channels != 4 || !data) return 0;
    if (pixelType != kKXPixelU8 && pixelType != kKXPixelU16 && pixelType != kKXPixelFloat) return 0;
    try {
        const Recipe& r = kRecipes[feature - 1];
        KXImagePtr f = KXNewWorkImage(width, height, 1, kKXPixelFloat);
        BuildFeature(this, f.get(), r);
        const bool edges = r.followUp == FollowUp::Edges;
        if (invert && !edges) f->InvertFloat();
        f->GammaGainOffsetContrast(gamma, gain, 0.0f, 1.0f);
        f->LinearRamp(low, high);
        if (edges) FinishEdges(f.get(), invert != 0);
        WriteBack(this, f.get(), output);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
