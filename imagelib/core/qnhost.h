#pragma once
// The few host services the image library needs, reached through a seam that the OpenFX glue
// fills at load time and tests fill with fakes. The library never sees OpenFX declarations.

// The host's identity, read by the load action.
struct QNOfxHostRecord {
    char label[256];
    char name[256];
};
extern QNOfxHostRecord QNOfxHost;

// Stores the host's label and name (null is stored as an empty string; long texts are cut).
void QNSetHostIdentity(const char* label, const char* name);

// True when the host's name begins with the first `prefixLength` characters of `prefix`.
bool QNHostNameHasPrefix(const char* prefix, int prefixLength);
bool QNHostIsNuke();

// The host's multithread entry: calls fn(index, count, arg) for every index in 0..count-1 and
// returns when all have finished. Null when the host has none.
typedef void (*QNHostThreadFunction)(unsigned threadIndex, unsigned threadMax, void* arg);
typedef int (*QNHostMultiThreadFn)(QNHostThreadFunction fn, unsigned count, void* arg);
extern QNHostMultiThreadFn gQNHostMultiThread;

// The host's abort test, as the progress root sees it: non-zero means stop the render.
struct QNHostEffectSuite {
    int (*abort)(void* effectInstance);
};
