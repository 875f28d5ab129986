/* WRITESHIM_STOP_AFTER_FRAME=N[,N...]: a program that reports each frame it writes on standard
 * output ("frame N: written to PATH") and flushes it stops itself (SIGSTOP) right after the flush
 * that sends the line of a frame listed, so that a test (RunProgram's whenStopped) can look at the
 * files between two frames, or change them, before it goes on. The line is looked for in what
 * standard output holds when it is flushed: a stream written through at once (a terminal's, line
 * by line) never holds it. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shim.h"

/* `text` (`size` bytes) holds a line that starts with `start`. */
static int HoldsLine(const char* text, size_t size, const char* start)
{
    const size_t n = strlen(start);
    for (size_t at = 0; at + n <= size;) {
        if (memcmp(text + at, start, n) == 0) return 1;
        const char* end = memchr(text + at, '\n', size - at);
        if (!end) return 0;
        at = (size_t)(end - text) + 1;
    }
    return 0;
}

/* What standard output holds reports a frame listed. */
static int HoldsListedFrame(void)
{
    const char* list = getenv("WRITESHIM_STOP_AFTER_FRAME");
    if (!list || !*list) return 0;
    const char* text = stdout->_IO_write_base;
    if (!text || stdout->_IO_write_ptr <= text) return 0;
    const size_t size = (size_t)(stdout->_IO_write_ptr - text);
    for (const char* p = list; *p;) {
        char* end;
        const long frame = strtol(p, &end, 10);
        if (end == p || (*end != ',' && *end != 0)) Refuse("WRITESHIM_STOP_AFTER_FRAME takes frame numbers: 1,3");
        char start[64];
        snprintf(start, sizeof start, "frame %ld: written to ", frame);
        if (HoldsLine(text, size, start)) return 1;
        p = *end ? end + 1 : end;
    }
    return 0;
}

int fflush(FILE* stream)
{
    int (*next)(FILE*) = (int (*)(FILE*))Next("fflush");
    if (stream != stdout && stream != NULL) return next(stream);
    /* what is looked at is what is sent: no other thread adds to it in between */
    if (stream) flockfile(stream);
    const int stop = HoldsListedFrame();
    const int result = next(stream);
    if (stream) funlockfile(stream);
    if (stop) raise(SIGSTOP);
    return result;
}
