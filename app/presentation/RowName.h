#pragma once

#include <string>

class PasteboardContents;

// A clipping named for a message as its queue row shows it: the beginning of its text or
// link in quotes (its first line, at most 40 characters, "…" where cut), "a picture", the
// name of its file (and how many more), "a PDF", "a video", else its size in bytes.
//
//     notice("Not pasted: " + rowNameOfContents(*clipping));
//
// Reads the clipping on the calling thread, in its context.
std::string rowNameOfContents(PasteboardContents& clipping);
