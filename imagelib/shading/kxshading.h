#pragma once
// Shading of images from a normals image (3-channel float, one vector per pixel: x along the
// row, y with the row index, z toward the viewer): the edge mask of the normals' gradients, the
// lit shading with ambient, diffuse and specular terms, and the plain grey diffuse shading.
// Argument errors write one line on standard error and change nothing.
#include <atomic>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// edge (1-channel 8-bit, the normals' size) := 255 where the gradient of the normals at a pixel
// whose validity alpha is at least half its maximum reaches 2 x threshold, else 0. The validity
// image (pixel type 0..2, 4 or more channels, at least the normals' size) also decides which
// neighbours the differences use. All images at least 2 x 2.
void CalcEdgeImage(KXImage* edge, const KXImage* normals, const KXImage* validity, float threshold);

// The shading parameters in the order they are passed: extraFactor is carried along and not
// used; directions are those in which the light travels; the specular colour is a fraction of
// dst's maximum value; 1 to 4 sub-samples per axis (values outside are brought into that range).
struct KXShadeParameters {
    float extraFactor;
    float ambientR, ambientG, ambientB;
    float diffuseDirX, diffuseDirY, diffuseDirZ;
    float diffuseR, diffuseG, diffuseB;
    float specularDirX, specularDirY, specularDirZ;
    float specularR, specularG, specularB;
    float specularExponent;
    int samplesPerAxis;
};

// Adds ambient, diffuse and specular light, averaged over samplesPerAxis^2 sub-samples of the
// bilinearly interpolated normals, to the colour of every dst pixel whose alpha is not 0 (alpha
// is never changed). dst and src RGBA of one pixel type (0..2) and width, src at least as high;
// normals of dst's size; all at least 2 x 2. The second form takes an 8-bit matte of pixels whose
// normals are not to be trusted and a reference image (dst's layout) whose pixels with alpha
// above 0 and matte 0 can lend their shade. Rows in bands; an abort through the progress stops
// every band and is thrown, as is KXErr 5 for a dst pixel type outside 0..2.
void KXAddImageShade(KXImage* dst, const KXImage* src, const KXImage* normals, float ambientR, float ambientG,
                     float ambientB, float diffuseDirX, float diffuseDirY, float diffuseDirZ, float diffuseR,
                     float diffuseG, float diffuseB, float specularDirX, float specularDirY, float specularDirZ,
                     float specularR, float specularG, float specularB, float specularExponent, int samplesPerAxis,
                     QNIdleAndProgressClass* progress);
void KXAddImageShade(KXImage* dst, const KXImage* src, const KXImage* normals, const KXImage* matte,
                     const KXImage* reference, float extraFactor, float ambientR, float ambientG, float ambientB,
                     float diffuseDirX, float diffuseDirY, float diffuseDirZ, float diffuseR, float diffuseG,
                     float diffuseB, float specularDirX, float specularDirY, float specularDirZ, float specularR,
                     float specularG, float specularB, float specularExponent, int samplesPerAxis,
                     QNIdleAndProgressClass* progress);

// The band argument block of KXAddImageShade and its band worker (a QNMP_Worker).
struct KXAddImageShadeArgs {
    KXImage* dst;
    const KXImage* src;
    const KXImage* normals;
    const KXImage* matte;      // or null
    const KXImage* reference;  // or null
    const KXShadeParameters* params;
    QNIdleAndProgressClass* progress;
    std::atomic<int>* error;
    std::atomic<int>* abortFlag;
};
void KXAddImageShadeRows(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);

// Red, green and blue of dst := its maximum value x the cosine between the stored normal and the
// direction towards the light (light = the direction in which it travels), 0 where that is
// negative or where alpha is 0; alpha kept. dst 4 channels, normals of its size. KXErr 5 for a
// dst pixel type outside 0..2.
void _KXAddDiffuseImageShade(KXImage* dst, const KXImage* normals, float lightX, float lightY, float lightZ);

// The band argument block of _KXAddDiffuseImageShade and its band worker.
struct KXAddDiffuseImageShadeArgs {
    KXImage* dst;
    const KXImage* normals;
    const float* lightX;
    const float* lightY;
    const float* lightZ;
    std::atomic<int>* error;
};
void KXAddDiffuseImageShadeRows(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);
