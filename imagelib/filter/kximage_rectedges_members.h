// Border extension and rectangle operations (rect_edges.cpp, outside_rect.cpp). Rectangles are
// two float corners in either order, bounds inclusive, in logical rows.
void ExtendRectEdges(float x0, float y0, float x1, float y1, uint8_t keepAlpha);
void FillOutsideRect(KXImage* saveCopy, unsigned mode, float x0, float y0, float x1, float y1, uint8_t keepAlpha,
                     float r, float g, float b, float a);
