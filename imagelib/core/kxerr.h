#pragma once
// The error enumeration the whole library throws by value.

enum KXErr : int {
    kKXErrQuiet = 0,       // quiet stop: the operation ends without anything being reported
    kKXErrMemory = 1,      // out of memory, or a thread, mutex or semaphore could not be created
    kKXErrFile = 2,        // a file cannot be opened
    kKXErrUnused3 = 3,
    kKXErrUnused4 = 4,
    kKXErrInput = 5,       // invalid, mismatched or missing input or frame
    kKXErrAborted = 6,     // the host asked to stop, or another band of the operation stopped
    kKXErrTimeRange = 7,   // the time lies outside the clip range, or a frame could not be had
};

// Throws a non-zero code; a code of 0 is dropped, as the entries of parallel operations do.
inline void KXThrowIfError(int code)
{
    if (code != 0) throw static_cast<KXErr>(code);
}
