// Flow and uv utilities of KXImage (a flow is 2-channel float x and y displacement; a uv image
// is 4-channel with u = x/(width-1) in red, v = y/(height-1) in green and validity in alpha).
// Included inside the class body.

// Adds (dx, dy) to every vector of a 2-channel float flow.
void OffsetFlow(float dx, float dy);
// Displacements to absolute positions (adds each pixel's column and row) and back.
void FlowToPositions();
void PositionsToFlow();
// Rotates every vector by the angle, keeping its length; 5 unless a 2-channel float flow.
int RotateFlow(float degrees);
// x := sx m x, y := sy m y with m the 1-channel float map's value at the pixel.
void ScaleFlowByMap(const KXImage* map, float sx, float sy);
// The identity uv image: R = x/(w-1), G = y/(h-1), B = 0, alpha kept; returns 0 or the error.
int FillIdentityUV();
// 8-bit, 16-bit or float uv image into this 4-channel float image; returns 0 or the error.
int ConvertUVToFloat(const KXImage* source);
// 4-channel float uv image into this 8-bit, 16-bit or float image; returns 0 or the error.
int ConvertUVFromFloat(const KXImage* source);
// This 4-channel float image := (x/(w-1) - u, y/(h-1) - v, 0, a) of the uv image, 0 where a is 0.
void UVToDisplacement(const KXImage* uv);
// Marks interior pixels whose (R, G) pair equals a neighbour's with R = G = B = full, others 0.
void MarkRepeatedUV();
