// The motion path of a pass with one layer: the flows and the in-between frame.
#include "imagelib/retime/qntempiro4_pass.h"

void QNTempiroMotionPassOneLayer(QNTempiro4Internal& state, QNTempiroPass& pass)
{
    (void)state;
    (void)pass;
    throw kKXErrInput;  // not composed yet
}
