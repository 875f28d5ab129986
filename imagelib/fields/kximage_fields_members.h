// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// The rows of a field of src into the same rows of this image (see KXCopyFieldRows), and the
// field opposite the selector (selector 3 copies field 2, selector 2 field 3, others nothing).
void CopyFieldFrom(const KXImage* src, int fieldSelector);
void CopyOtherFieldFrom(const KXImage* src, int fieldSelector);

// This := a copy of the 4-channel source with the other field rebuilt: method 0 none,
// 1 duplicated rows, 2 interpolated rows, 3 and 4 edge-directed interpolation over three or five
// directions; nothing unless the images are compatible.
void Deinterlace(const KXImage* source, int method, int fieldSelector);
// Its parts: column-band workers over columns x0..x1 of the rebuilt rows (method 3 for 8 and
// 16 bits handing float to its _F32 form, method 4 for every type), and the border pass over
// the first and last n columns, one pixel type each.
void DeinterlaceEdge3Columns(int fieldSelector, int x0, int x1);
void DeinterlaceEdge3Columns_F32(int fieldSelector, int x0, int x1);
void DeinterlaceEdge5Columns(int fieldSelector, int x0, int x1);
void DeinterlaceBorderColumns_U8(int fieldSelector, int n);
void DeinterlaceBorderColumns_U16(int fieldSelector, int n);
void DeinterlaceBorderColumns_F32(int fieldSelector, int n);
