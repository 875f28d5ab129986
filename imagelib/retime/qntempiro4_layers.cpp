// The motion path of a pass with layers: each layer's flows, its completion, its move to the
// wanted time, and the stack from back to front.
#include "imagelib/retime/qntempiro4_pass.h"

void QNTempiroMotionPassLayers(QNTempiro4Internal& state, QNTempiroPass& pass)
{
    (void)state;
    (void)pass;
    throw kKXErrInput;  // not composed yet
}
