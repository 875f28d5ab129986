// Filtered zoom into this image: src resampled into this image's size with the cubic B-spline
// kernel (support 2). Without a storage the zoom uses scratch of its own for the call; with one,
// repeated zooms reuse the caller's buffers.
void ZoomFrom(const KXImage* src);
void ZoomFrom(const KXImage* src, class KXZoomTempStorage* storage);
