// Unit vector fields: marking the short vectors, refilling them from the others and normalising.
#include <cmath>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/smear/kxvectorfield.h"

namespace
{

bool IsFloatField(const KXImage* f)
{
    return f && f->data && f->channels == 2 && f->pixelType == kKXPixelFloat && f->width > 0 && f->height > 0;
}

// The progress of the two preparation entries: what each reports after marking and after the
// final normalisation, and whether the fill reports into the upper half of the range.
struct PrepareReports {
    float afterMark;
    bool fillInUpperHalf;
    float afterNormalise;
};

// Marks the short vectors, refills them with the push-pull fill and normalises the result.
void MarkFillNormalize(KXImage* field, QNIdleAndProgressClass* parent, const PrepareReports& reports)
{
    if (!IsFloatField(field)) return;
    QNIdleAndProgressClass progress(parent);
    KXImagePtr mask = KXNewWorkImage(field->width, field->height, 1, kKXPixelU8);
    KXImage::Clear(mask.get());
    NormalizeVectorField(field, mask.get());
    progress.ProgressIdle(reports.afterMark);
    if (reports.fillInUpperHalf) progress.SetRange(0.5f, 1.0f);
    field->FillHoles(mask.get(), &progress);
    NormalizeVectorField(field, nullptr);
    progress.ProgressIdle(reports.afterNormalise);
}

}  // namespace

void NormalizeVectorField(KXImage* field, KXImage* mask)
{
    if (!IsFloatField(field)) return;
    if (mask && (mask->pixelType != kKXPixelU8 || mask->channels != 1 || KXIncompatibleSize(mask, field))) return;
    const int w = field->width;
    QNMP_ParallelRows(field->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = field->RowAs<float>(y);
            uint8_t* m = mask ? mask->Row(y) : nullptr;
            for (int x = 0; x < w; ++x, v += 2) {
                const double q = (double)v[0] * v[0] + (double)v[1] * v[1];
                if (m) {
                    m[x] = q > 0.01 ? 0 : 1;
                } else if (q > 0.01) {
                    const float r = std::sqrt((float)q);
                    v[0] = v[0] / r;
                    v[1] = v[1] / r;
                }
            }
        }
    });
}

int PrepareVectorField(KXImage* field, QNIdleAndProgressClass* parent)
{
    try {
        MarkFillNormalize(field, parent, {0.1f, true, 0.1f});
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

void KXImage::FillAndNormalizeVectors(QNIdleAndProgressClass* progress)
{
    MarkFillNormalize(this, progress, {0.1f, false, 0.9f});
}
