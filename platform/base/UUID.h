#pragma once

#include <string>
#include <string_view>

namespace platform {

// Textual UUIDs: the names of cache folders and files, and of anything else that needs a name
// no other machine will pick.
//
// The form is the usual 8-4-4-4-12 groups of hexadecimal digits joined by hyphens
// ("0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C").

// A new random (version 4) UUID in upper case. The bits come from the kernel's
// cryptographic generator, so two machines can name things independently without clashing.
std::string newUUIDString();

// Whether the text has exactly the UUID shape: 36 characters, hyphens after the 8th, 12th,
// 16th and 20th digit, hexadecimal digits of either case elsewhere. The version is not checked.
bool isUUIDString(std::string_view text);

} // namespace platform
