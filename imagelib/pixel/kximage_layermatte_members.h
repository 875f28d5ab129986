// Layer mattes: a colour image cut out by a matte, and a layer's own matte; included inside
// the KXImage class body.
// This 4-channel image := source cut out by a 1-channel matte (all three of one size and type).
void ApplyMatte(const KXImage* source, const KXImage* matte);
// This 1-channel image := the coverage of one layer: its matte, or white (or the colour
// image's alpha) for the background layer.
void SelectLayer(KXImage** mattes, int layer, int layerCount, const KXImage* colour);
