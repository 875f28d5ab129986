// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// The alpha (component 3) of a 4-channel image becomes the smaller of itself and a 1-channel
// matte of its size, compared on the 0..1 scale; a lowered alpha is the matte times the image
// type's full value (integers rounded by adding 0.5). Images of one pixel type compare and copy
// raw values. Other images raise KXErr 5.
static void LimitAlphaByMatte(KXImage* image, const KXImage* matte);

// Deinterlaces current into this image (4-channel, the frames' size and pixel type):
//   1. the motion mask: maskMode 0 none, 2 the three-frame matte of current between before and
//      after (detector 0 maximum, 1 median), any other value the two-frame matte of current
//      against after (useAfter non-zero) or before; matteMode, t and the pass counts go to the
//      matte, every row is judged. The matte's own result is not looked at.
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
