// A progress stub with the argument list of the vector smear effect.
#include "imagelib/smooth/kxneighbourhood.h"

int KXProgressStub(KXImage*, KXImage*, int, KXImage*, unsigned char, KXImage*, unsigned char, float, float, int, int,
                   int, int, int, int, int, float, float, int, unsigned char, unsigned char, unsigned char,
                   QNIdleAndProgressClass* progress)
{
    QNIdleAndProgressClass child(progress);
    (void)child;
    return 0;
}
