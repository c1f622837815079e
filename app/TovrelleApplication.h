#pragma once

#include <string>

class QMessageBox;

// The program: checks for an X11 display, keeps to one instance per user, connects the
// desktop services to the X server, makes the application's delegate and runs Qt's event
// loop, which also runs the program's main run loop. Answers the exit status: 0 after a
// quit or after handing over to the instance already running, 1 when the clipping store
// can't be opened or the instance lock can't be had, 2 without an X11 display.
int runTovrelle(int argc, char** argv);

// Tells the user something without waiting for an answer, in a box above every window (the
// queue window stays on top of the others); the box deletes itself when closed.
QMessageBox* showNotice(const std::string& text);
