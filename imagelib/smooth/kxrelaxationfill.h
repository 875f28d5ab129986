#pragma once
// The staged relaxation fill: re-estimates the pixels of an image that lie on the contours of a
// 1-channel guide image (or that a seed map marks) from their settled 8-neighbours in the same
// class of the quantised guide, in twelve stages from a fine quantisation (4096 classes) to a
// coarse one. A pixel filled in a stage gets that stage's stamp in its fourth channel.
//
// Markers are 1-channel float images: 0 settled, positive pending, negative never filled.
#include "imagelib/core/kximage.h"

// The state of one run: the sweeps counted so far, the budget of counted sweeps and the stamp of
// the stage being swept. Each run has its own.
struct KXRelaxationRun {
    int passCounter = 0;
    int passLimit = 0;
    float stamp = 0.0f;
};

// Counts one sweep against the run's budget. Over budget: 100000000 (so every later stage ends
// after one sweep); otherwise the number of interior pixels whose marker is above 127.
int CountPendingMarkers(KXRelaxationRun* run, const KXImage* marker);

// A stage after the first, at quantisation `amount`: pending pixels that no longer lie on a
// contour are released, the labels are requantised and the sweeps run.
void RelaxationStage(KXRelaxationRun* run, KXImage* image, KXImage* readCopy, const KXImage* guide, KXImage* labels,
                     KXImage* marker, KXImage* markerCopy, float amount);

// image := source, then the twelve stages. `source` becomes the read copy, one sweep behind the
// image; `labels`, `marker` and `seed` are working images (1-channel float, the image's size),
// `seed` bringing the seed map in (positive: pending). `passLimit` bounds the counted sweeps of
// the whole run. The image is of pixel type 0, 1 or 2 (other types are only copied); images that
// do not fit together leave everything unchanged. A failed allocation throws KXErr 1.
void KXRelaxationFill(KXImage* image, KXImage* source, const KXImage* guide, KXImage* labels, KXImage* marker,
                      KXImage* seed, int passLimit);
// The same with the caller's run state, which holds the counter and the last stamp afterwards.
void KXRelaxationFillRun(KXRelaxationRun* run, KXImage* image, KXImage* source, const KXImage* guide,
                         KXImage* labels, KXImage* marker, KXImage* seed, int passLimit);
