// Painting of thick segments and discs. Part of the KXImage class body.

// Blends the colour (r, g, b in 0..1) with the opacity into the pixels of a thick segment;
// 4-channel 8-bit, 16-bit and float images only, clipped to the image.
void PaintThickLine(float x0, float y0, float x1, float y1, float width, float r, float g, float b,
                    float opacity);
