#pragma once
// Thick anti-aliased segments (a segment with equal end points is a disc): a traversal that
// hands every covered pixel to a caller's plot function, and a painter into 4-channel images
// (KXImage::PaintThickLine). Pixels within the core radius are fully covered; a rim one pixel
// wide outside it gets a coverage falling off with the distance.
#include "imagelib/core/kximage.h"

// Plot callback: (target, x, y, r, g, b, coverage or alpha). Its result is ignored.
typedef void (*KXPlotFunc)(void* target, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                           unsigned char coverage);

// Distance from P to the segment A-B (to the nearer end beyond either end).
float KXPointSegmentDistance(float ax, float ay, float bx, float by, float px, float py);

// Plots the pixels of the segment with coverage 255 in the core and (t - d) x 255 in the rim.
// Without `clipTo` the plot function gets every pixel of the segment's window, inside an image or
// not, and must ignore what it cannot draw; with `clipTo` only that image's pixels are visited.
// Only the low 8 bits of r, g, b are used. NaN end points or width draw nothing.
void KXDrawThickLine(void* target, float x0, float y0, float x1, float y1, float width, int r, int g, int b,
                     KXPlotFunc plot, const KXImage* clipTo = nullptr);

// As KXDrawThickLine, with the coverage scaling the alpha a instead of 255.
void KXDrawThickLineRGBA(void* target, float x0, float y0, float x1, float y1, float width, int r, int g, int b,
                         int a, KXPlotFunc plot, const KXImage* clipTo = nullptr);
