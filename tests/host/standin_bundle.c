/* A stand-in bundle for check_bundle.cmake's own tests: a C library, built without the C++
 * runtime, that exports the two entry points, needs the C library as every bundle does, and is
 * clean but for the one fault its build asks for:
 *   LEAVE_PURE_VIRTUAL  it needs __cxa_pure_virtual, which only a C++ runtime defines, so that
 *                       the host's runtime would have to supply it;
 *   EXPORT_EXTRA        it exports a third function. */
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef LEAVE_PURE_VIRTUAL
extern void __cxa_pure_virtual(void);
static void (*const volatile kept)(void) = __cxa_pure_virtual;
#endif

EXPORT void* OfxGetPlugin(int nth)
{
    (void)nth;
    return 0;
}

EXPORT int OfxGetNumberOfPlugins(void)
{
    int n = getenv("STANDIN_BUNDLE_HAS_NONE") == 0;
#ifdef LEAVE_PURE_VIRTUAL
    n += kept != 0;
#endif
    return n;
}

#ifdef EXPORT_EXTRA
EXPORT int StandInExtra(void)
{
    return 1;
}
#endif
