/*
 * Keeps the host's label and name in two fixed buffers, empty until QNSetHostIdentity runs, and
 * answers prefix questions about the name.
 */
#include "imagelib/core/qnhost.h"

#include <cstring>

QNOfxHostRecord QNOfxHost = {{0}, {0}};
QNHostMultiThreadFn gQNHostMultiThread = nullptr;

static void CopyText(char* dst, std::size_t cap, const char* src)
{
    if (!src) src = "";
    // strncpy writes no terminator when src has 255 or more characters, hence the next line.
    std::strncpy(dst, src, cap - 1);
    dst[cap - 1] = 0;
}

void QNSetHostIdentity(const char* label, const char* name)
{
    CopyText(QNOfxHost.label, sizeof QNOfxHost.label, label);
    CopyText(QNOfxHost.name, sizeof QNOfxHost.name, name);
}

bool QNHostNameHasPrefix(const char* prefix, int prefixLength)
{
    return std::strncmp(QNOfxHost.name, prefix, (std::size_t)prefixLength) == 0;
}

bool QNHostIsNuke() { return QNHostNameHasPrefix("uk.co.thefoundry.nuke", 20); }
