#pragma once

// What the capture layer leaves to the interface and asks for once, at start: the one
// class-wide hook is the display lists' content-type filter. The display lists store a
// content type as a number (model/PresentationType.h); the interface classifies clippings
// into those types (PasteboardContentsPresentationType.h), so it hands the lists the store
// predicate of each type. Until then a list's content type filters nothing.
//
// The application calls this once, before the first display list fetches:
//
//     installInterfaceHooks();
//
// Calling it again is harmless. A content type that is none of the presentation types
// stops the program (a programming error, as in pasteboardContentsPredicate()).
void installInterfaceHooks();
