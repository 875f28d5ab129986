// Core operations of the image type: pixel access, copies, fills, conversions, channels,
// compositing, premultiplication, flows and small numeric operations. Included inside the
// class body of KXImage (no include guard).

    // ---- pixel access and per-component arithmetic (any pixel type) ----
    void GetPixel(int x, int y, float* values) const;
    void SetPixel(int x, int y, const float* values);
    void SetComponent(int x, int y, float value, int c);
    void GetComponent(int x, int y, float* out, int channel) const;
    void Scale(float factor);
    void ScaleChannel(float factor, int c);
    void ScaleColor(float factor);
    void Max(const KXImage* other);
    void Min(const KXImage* other);
    void Add(const KXImage* other);
    void Subtract(const KXImage* other);
    void SubtractMonoFloat(const KXImage* other);
    void CopyConvert(const KXImage* source);
    KXImage* NewLuma8(int bottomUp) const;
    KXImage* NewLumaFloat(int bottomUp) const;

    // ---- flows ----
    void SetFlowVector(int x, int y, float vx, float vy, int maxDisplacement);
    void SampleFlow(float x, float y, float* outX, float* outY, int maxDisplacement) const;
    void AddFlow(const KXImage* other);
    void Laplacian(const KXImage* src);
    void ApplyConverterFrom(const KXImage* src, class ConvertImagePixel* converter);
    void ApplyConverter(class ConvertImagePixel* converter);
    void ComposeFlow(const KXImage* other);
    void ComposeFlowClamped(const KXImage* other);
    void ScaleFlow(float sx, float sy);

    // ---- clear, fill and copies ----
    static void Clear(KXImage* image);
    void FillPixel(const void* pixel);
    // Both corners are inclusive, so x0 = 2 and x1 = 4 fill three columns. Nothing is clipped: the
    // rectangle must lie inside the image.
    void FillRectPixel(const void* pixel, int x0, int y0, int x1, int y1);
    // Equal pixel types are copied as bytes, others are cast. When channel counts differ, only the
    // leading channels both images have are written and further destination channels keep their
    // values.
    static void CopyRegion(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width,
                           int height);
    // A plain byte copy also needs equal maxValue here; otherwise components are converted with
    // the ratio of the two, for example 65535 / 255 = 257.
    static void CopyRegionScaled(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY,
                                 int width, int height);
    void CopyImagePartFrom(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1);
    void WriteFile(const char* fileName, int option);
    void ConvertFrom(const KXImage* src);
    void FillRGBA(float c0, float c1, float c2, float c3);
    // src must be as wide as this image is high and the reverse. It must also be a different
    // image, since pixel (x, y) is read from (y, x), which an in-place pass may already have
    // overwritten.
    void CopyTranspose(const KXImage* src);

    // ---- channels ----
    void GammaChannel(int channel, float gamma);
    void SetChannelByte(int channel, int value);
    void RGBAtoABGR(int x0, int y0, int x1, int y1);
    void ABGRtoRGBA(int x0, int y0, int x1, int y1);
    void RGBAtoARGB(int x0, int y0, int x1, int y1);
    void ARGBtoRGBA(int x0, int y0, int x1, int y1);

    // ---- compositing ----
    static void CompositeOver(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1);
    static void CompositeOverAmount(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0, int x1,
                                    int y1, float amount);
    static void CompositeOverAmountClamped(KXImage* dst, int dstX, int dstY, const KXImage* src, int x0, int y0,
                                           int x1, int y1, float amount);
    void Composite(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1, float amount);
    void CompositePixelUnder(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t amount);

    // ---- premultiplication and per-pixel arithmetic ----
    void Premultiply();
    void Unpremultiply();
    // Scales all three colours down together when one exceeds the maximum, where Unpremultiply
    // cuts each off alone. 8-bit (102, 51, 10) under alpha 51 becomes 510, 255, 50, is halved, and
    // is stored as 255, 128, 25.
    void UnpremultiplyKeepRatios();
    void InvertBytes();
    void Invert();
    // Changes both images: the pixel with more alpha drops to the smaller alpha and its colour
    // shrinks in proportion, so float colour 0.8 at alpha 1.0 against alpha 0.5 becomes 0.4. If
    // just one alpha is 0, both pixels are zeroed.
    void MatchAlpha(KXImage* other);

    // ---- gradient, normalisation, window mean ----
    static void Gradient(KXImage* dst, const KXImage* src);
    void Normalize2();
    void Normalize3();
    void Normalize3Of4();
    void Sum55(const KXImage* src);
