// The 36 smear kernels with box weights and their selection.
#include "imagelib/smear/smear_kernel.h"

template void SelectSmearKernel<KXSmearBox>(int, int, KXImage*, const KXImage*, const KXImage*, const KXImage*, float,
                                            int, int, uint8_t, QNIdleAndProgressClass*, float*);
