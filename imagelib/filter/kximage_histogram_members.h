// Histogram equalisation and matching of 1-channel float images (histogram.cpp), optionally
// weighted by an 8-bit mask. Both work in place on this image.
void EqualizeHistogram(int bins, const KXImage* mask);
void MatchHistogram(const KXImage* reference, int bins, const KXImage* mask);
void MatchHistogramUnmasked(const KXImage* reference, int bins);
