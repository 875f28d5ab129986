#include "testhost/ofxrender/lines.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "testhost/ofxrender/signals.h"

namespace ofxrender
{

namespace
{

void Put(FILE* stream, const std::string& text)
{
    if (!WaitingSignal()) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    // A pipe that polls ready takes PIPE_BUF bytes without blocking: the line goes in such pieces
    // while the stream is ready, and what it will not take now is left.
    const int fd = fileno(stream);
    for (std::size_t at = 0; at < text.size();) {
        struct pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return;
        const std::size_t piece = text.size() - at < PIPE_BUF ? text.size() - at : PIPE_BUF;
        const ssize_t n = write(fd, text.data() + at, piece);
        if (n <= 0) return;
        at += (std::size_t)n;
    }
}

}  // namespace

int Say(const std::string& message, int status)
{
    Put(stderr, "ofxrender: " + message + "\n");
    return status;
}

void Report(const std::string& line) { Put(stdout, line + "\n"); }

}  // namespace ofxrender
