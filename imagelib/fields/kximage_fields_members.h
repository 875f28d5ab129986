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

// The three-frame motion matte on this 1-channel 8-bit mask (see kxthreeframematte.h), by mode:
//   1 distance against T per pixel, no blur;
//   2 KXThreeFrameMotionMask (box blur of radius 1);
//   3 the same with a box blur of radius 2;
//   4 as 2, then field erosion, vertical dilation and three fixed growth steps (254, 128),
//     (127, 64), (63, 32); the dilate and feather counts are not used.
// Modes below 7 clear the mask first; other modes do nothing more (7 and above leave the mask).
// Modes 1 to 3 then clean up as the two-frame matte does (erosion, vertical dilation, dilation,
// feathering), also when the frames do not fit. Returns 0, or the code of a failed allocation of
// the difference image (the mask cleared, nothing else run); a failed scratch of the clean-up
// throws its KXErr.
int ThreeFrameMotionMatte(const KXImage* before, const KXImage* middle, const KXImage* after, int mode, float t,
                          int fieldSelector, int erodePasses, int dilatePasses, int featherPasses, int detector);
// The pixel types the three-frame matte names its members for, X(Suffix, T): this one list
// drives the member declarations below, the named functions of kxthreeframematte.h and their
// definitions.
#define KX_THREE_FRAME_TYPES(X) X(U8, uint8_t) X(U16, uint16_t) X(F32, float)
// Difference into temp, box blur of radius 2 and threshold against T (already scaled) into this
// mask; the member goes with the frames' pixel type. The unnamed ints are not read.
#define KX_THREE_FRAME_MEMBER(Suffix, T)                                                                        \
    void ThreeFrameMotionMaskBlur2_##Suffix(KXImage* temp, const KXImage* before, const KXImage* middle,        \
                                            const KXImage* after, int, float threshold, int fieldSelector, int, \
                                            int detector);
KX_THREE_FRAME_TYPES(KX_THREE_FRAME_MEMBER)
#undef KX_THREE_FRAME_MEMBER

// Shows the motion mask over the current frame for tuning, this = out (4-channel, the frames'
// size and type). display 0: out filled opaque red when useAfter is non-zero, else opaque
// white; 1: the two-frame matte of current against after (useAfter non-zero) or before into
// mask, out := current, then the red tint of the mask; 2: the three-frame matte into scratch
// (8-bit, 1 channel), out := current, mask := scratch, then the red tint; other values nothing.
// Every matte runs on every row (selector 1). Returns 0, or the value of a KXErr raised; a matte
// whose difference image cannot be allocated gives its code, with out and (display 2) mask as
// they were.
int ShowMotionMatte(const KXImage* before, const KXImage* current, const KXImage* after, KXImage* mask,
                    KXImage* scratch, int display, int matteMode, float t, int erodePasses, int dilatePasses,
                    int featherPasses, int detector, int useAfter);
// The yellow tint of an 8-bit 1-channel mask of this image's size, row by row (kxmaskdisplay.h);
// nothing for a mask of another size or format.
void OverlayMaskYellow(const KXImage* mask);
// This 8-bit 1-channel mask := the first channel of src (of this size): 8-bit as is, 16-bit
// trunc(255 c / 65535), float trunc(255 / max x c) limited to 0..255 (NaN 0). Nothing for
// images of another size, a mask of another format or a source of another pixel type.
void MaskFromFirstChannel(const KXImage* src);

// Deinterlaces current into this image (4-channel, the frames' size and pixel type):
//   1. the motion mask: maskMode 0 none, 2 the three-frame matte of current between before and
//      after (detector 0 maximum, 1 median), any other value the two-frame matte of current
//      against after (useAfter non-zero) or before; matteMode, t and the pass counts go to the
//      matte, every row is judged. A matte whose difference image cannot be allocated ends
//      the pipeline with its code (the mask cleared, this image untouched).
//   2. the reconstruction, by kind (method and fieldSelector as for Deinterlace):
//      4  the mean of the reconstructions that keep field 3 and field 2 (temp1 scratch);
//      5  the reconstruction that keeps field 3 (selector 2) or field 2 (other selectors), made
//         in temp1, carried one vector along the optical flow toward the reconstruction that
//         keeps the other field, then averaged with it; that other one is made in after
//         (selector 2) or before (other selectors);
//      6  the reconstruction that keeps field 3 (selector 2, made in before) or field 2 (other
//         selectors, made in after) carried along the flow toward the one that keeps the
//         selector's field (temp1), then the rows of field 2 (selector 2) or field 3 (other
//         selectors) put back from current;
//      any other kind: one Deinterlace; selector 3 fills opaque red first, which stays where
//      the deinterlace refuses its inputs.
//      The flow is estimated at half size by an estimator that lives for this call only.
//   3. an unsharp mask (1 + s) out - s blur(out), Gaussian radius 3, when sharpen > 0.01 and the
//      scratch images can be blended with this one (temp1, and temp2 with a mask);
//   4. with a mask: this := the result where the mask is 255, current where it is 0, mixed
//      between (flag goes to KXMixByMask, which does not read it).
// before and after are overwritten by kinds 5 and 6. Progress is reported on a child of
// `progress` at 0.1, 0.2, ..., 0.8. Returns 0, or the code of the KXErr that stopped it (1 out
// of memory, 6 aborted through the progress chain), or the failure code of the flow blur.
int DeinterlaceAdaptive(const KXImage* current, KXImage* temp1, KXImage* temp2, int kind, int method,
                        int fieldSelector, int maskMode, int matteMode, float t, KXImage* before, KXImage* after,
                        KXImage* mask, int erodePasses, int dilatePasses, int featherPasses, uint8_t flag,
                        int detector, int useAfter, float sharpen, class QNIdleAndProgressClass* progress);
