#pragma once
// The signals that end a program (Ctrl-C, a kill, a hang-up, a timer, a broken pipe...) never end
// ofxrender while a frame's file is open: from the moment the file is opened or made until it is
// closed and in place, such a signal waits, on whichever thread it was delivered (the plug-in's
// worker threads are running then too). Once the write has completed, or failed and said so, the
// signal ends the program as it would have: its status is the signal's. Between writes a signal
// ends the program at once, as it always would.
namespace ofxrender
{

// Installs the handlers: once, first thing, before any other thread runs. A signal the program was
// started to ignore (nohup's SIGHUP) stays ignored. Also has a write beyond the file-size limit fail
// with "File too large" (SIGXFSZ ignored) rather than end the program without a word.
void HoldEndingSignalsWhileWriting();

// While one lives, ending signals wait. Windows nest; when the last one closes, a signal that came
// meanwhile ends the program. Without the handlers installed it holds nothing back.
class WriteWindow
{
public:
    WriteWindow();
    ~WriteWindow();
    WriteWindow(const WriteWindow&) = delete;
    WriteWindow& operator=(const WriteWindow&) = delete;
};

}  // namespace ofxrender
