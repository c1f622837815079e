#pragma once

// <xcb/xkb.h> for C++ code: the C header names a structure field `explicit`, a C++ keyword,
// so the word is renamed while the header is read. Include this instead of <xcb/xkb.h>.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
