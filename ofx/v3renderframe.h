#pragma once
// The render driver: checks the wrapped host images, brings the tracking frames and mattes to the
// Source's pixel type, fills the engine's stored-value subclass and runs one engine pass.
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

int renderFrame(QNImage* output, QNImage* source, QNImage* currentTrack, QNImage* neighbourTrack,
                float backgroundAmount, float backgroundSensitivity, int quality, QNIdleAndProgressClass* progress,
                int bgCount, float* bgX0, float* bgY0, float* bgX1, float* bgY1, int backgroundUseFlow,
                QNImage* currentMatte, QNImage* neighbourMatte, float foregroundAmount, float foregroundSensitivity,
                float foregroundMatteShrink, int fgCount, float* fgX0, float* fgY0, float* fgX1, float* fgY1,
                int foregroundUseFlow, int display);

// Half-transparent red in the image's depth: the answer to frames that do not match in size.
void fillErrorColor(KXImage* image);

// Flow from the first to the second image into the target (a utility of this unit).
int flowFromImages(QNImage* first, QNImage* second, QNImage* target, float range, bool flag, float blur);
