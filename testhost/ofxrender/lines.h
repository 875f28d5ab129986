#pragma once
// ofxrender's own lines: a refusal, a failure or a warning on standard error ("ofxrender: " and
// the message), what was done on standard output. While a signal waits to end the run (signals.h)
// a line goes out only as far as its stream takes it at once: a reader that has stopped reading
// never holds the end back.
#include <string>

namespace ofxrender
{

// The message on standard error; returns `status`, the exit status it comes with.
int Say(const std::string& message, int status);

// The line (its newline added) on standard output.
void Report(const std::string& line);

}  // namespace ofxrender
