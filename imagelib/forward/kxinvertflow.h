#pragma once
// Flow inversion by mesh rasterising. The pixel centres of a forward flow are the nodes of a
// regular mesh; each node moves by its own vector and carries the negated vector, each grid cell
// is cut into two triangles, and the moved triangles are scan-converted into the backward flow
// (KXImage::InvertFlow, declared with the image type). These are its building blocks, offered
// for a parallel mesh pass: the pass over a band of cell rows, the two write rules of one
// triangle, and the band workers.
#include <atomic>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"

// One inversion: the images, the flow's size, the mesh's columns and the per-row locks.
struct InvertFlowContext {
    const KXImage* flow = nullptr;    // 2-channel float, W x H
    KXImage* result = nullptr;        // 2-channel float, W x H
    KXImage* holeMask = nullptr;      // 1-channel 8-bit, W x H: coverage during the mesh pass
    int width = 0;                    // W
    int height = 0;                   // H
    int firstColumn = 0;              // of the mesh: 0
    int lastColumn = 0;               // W - 1
    QNMP_Mutex** rowLocks = nullptr;  // one per result row, or null
};

// A moved mesh node: its position and the value it carries (the negated vector).
struct InvertFlowVertex {
    float x;
    float y;
    float carriedX;
    float carriedY;
};

// The scan converter interpolates the carried value.
inline float RasterAttribute(const InvertFlowVertex& v, int k) { return k == 0 ? v.carriedX : v.carriedY; }

// The write rules of one triangle, vertices in the given order, into rows 0..maxY and columns
// 0..maxX of result and mask. Rows are half-open (the bottom vertex's row is not drawn, except a
// lower edge lying exactly on row maxY), span columns closed; a span of 1e-8 or less (1e-5 on
// that last row) writes nothing. A vertex that is not finite draws nothing. With rowLocks, the
// lock of a row is held while its pixels are written.
// InvertFlowTriangle: the value replaces the pixel, the mask byte becomes 1 (last one wins).
void InvertFlowTriangle(const InvertFlowVertex* triangle, int maxX, int maxY, KXImage* result, KXImage* mask,
                        QNMP_Mutex** rowLocks);
// InvertFlowTriangleMean: the mask byte counts the values (up to 255) and the pixel keeps their
// running mean; from the 256th value on, each enters with weight 1/256.
void InvertFlowTriangleMean(const InvertFlowVertex* triangle, int maxX, int maxY, KXImage* result, KXImage* mask,
                            QNMP_Mutex** rowLocks);

// Buffer entry c := the vector of flow pixel (c, row), for c = firstColumn..lastColumn.
void InvertFlowLoadRow(float* buffer, int row, int firstColumn, int lastColumn, const KXImage* flow);

// The mesh pass over the cells whose top row lies in firstRow..lastRow - 1 (vector rows
// firstRow..lastRow), cell rows top to bottom, cells left to right, the upper-left triangle
// before the lower-right one. Mode 1 writes by the running mean, any other mode last wins. The
// two buffers hold max(W, H) vector pairs each; the fraction of cell rows done is reported to a
// child of progress, which may raise KXErr 6.
void InvertFlowMeshRows(int firstRow, int lastRow, int mode, const InvertFlowContext* context,
                        QNIdleAndProgressClass* progress, float* bufferA, float* bufferB, QNMP_Mutex** rowLocks);

// QNMP_Worker over the rows of the hole mask (its argument): a byte of 0 becomes 255, any other 0.
void InvertFlowCoverageToHoles(int band, bool onCallingThread, int firstRow, int lastRow, void* mask);

// The argument record of InvertFlowMeshBandWorker.
struct InvertFlowBandArgs {
    void* reserved = nullptr;  // not read by the mesh pass
    const InvertFlowContext* context = nullptr;
    float** buffersA = nullptr;  // two row buffers per band, indexed by band
    float** buffersB = nullptr;
    std::atomic<int>* error = nullptr;  // a band's KXErr, for the dispatching caller to raise
};

// QNMP_Worker over cell rows: the mesh pass of its band by the running mean, with the band's
// buffers and the context's row locks. Adjacent bands share a vector row and may write the same
// result rows, so a parallel pass needs one lock per result row.
void InvertFlowMeshBandWorker(int band, bool onCallingThread, int firstCellRow, int lastCellRow, void* args);
