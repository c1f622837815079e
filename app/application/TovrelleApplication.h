#pragma once

#include <string>

class QMessageBox;

// The program: checks for an X11 display, keeps to one instance per user, connects the
// desktop services to the X server, makes the application's delegate and runs Qt's event
// loop, which also runs the program's main run loop. Answers the exit status: 0 after a
// quit or after handing over to the instance already running, 1 when the clipping store
// can't be opened or the instance lock can't be had, 2 without an X11 display.
int runTovrelle(int argc, char** argv);

// Qt splits a fill of a tall area (a scroll bar, a whole view) among the threads of its
// global pool, one per core, and waits for them: each paint then wakes every core for a few
// microseconds of work each. The program keeps one such thread: the fill is done by it
// alone, at a fraction of the processor time. Call it once the QApplication is made.
void drawWithOneHelperThread();

// The frames of the program's windows are read from the X server, where Qt's record of them
// may lag behind the window manager's (see platform::readFramesWith); a placement waiting
// for its window's frame learns of it when the window manager tells it. Once the
// QApplication is made, on X11.
void readWindowFramesFromTheXServer();

// Tells the user something without waiting for an answer, in a box above every window (the
// queue window stays on top of the others); the box deletes itself when closed.
QMessageBox* showNotice(const std::string& text);
