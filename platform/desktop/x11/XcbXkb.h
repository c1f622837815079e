#pragma once

// <xcb/xkb.h> for C++ code: the C header names a structure field `explicit`, a C++ keyword,
// so the word is renamed while the header is read. Include this instead of <xcb/xkb.h>.
// clang warns of any macro named like a keyword; this one is meant.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
