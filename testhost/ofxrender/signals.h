#pragma once
// The signals that end a program (Ctrl-C, a kill, a hang-up, a timer, a broken pipe...) never end
// ofxrender part-way through putting a frame's file in place: while the writer holds a window
// (outputfile.cpp opens one around the file operations of a frame that replaces or makes a file,
// from the first look at its name until it is closed and in place), such a signal waits, on
// whichever thread it was delivered (the plug-in's worker threads are running then too). Encoding
// a frame, writing to a device or a pipe, and everything between frames are outside any window: a
// signal there ends the program at once, as it always would.
//
// A signal that waited does not end the program the moment the window closes: the caller first
// says what became of the frame (its line printed without waiting on a reader that has stopped
// reading), then calls EndIfSignalled. Until then any further signal, or another window, ends the
// program at once, with the status of the first signal that came.
namespace ofxrender
{

// Installs the handlers: once, first thing, before any other thread runs. A signal the program was
// started to ignore (nohup's SIGHUP) stays ignored. Also has a write beyond the file-size limit fail
// with "File too large" (SIGXFSZ ignored) rather than end the program without a word.
void HoldEndingSignalsWhileWriting();

// While one lives, ending signals wait. Windows nest. Without the handlers installed it holds
// nothing back.
class WriteWindow
{
public:
    WriteWindow();
    ~WriteWindow();
    WriteWindow(const WriteWindow&) = delete;
    WriteWindow& operator=(const WriteWindow&) = delete;
};

// The signal that came while a window was open and now waits for EndIfSignalled, or 0.
int WaitingSignal();

// Ends the program as the signal that waited would have; returns at once where none waits.
void EndIfSignalled();

}  // namespace ofxrender
