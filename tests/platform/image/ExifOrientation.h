#pragma once

// A JPEG file with an EXIF block whose one entry is the orientation (1-8; 6 says "turn a
// quarter clockwise"), put right after the start-of-image marker, as a camera writes it.

#include <string>

inline std::string withExifOrientation(std::string jpeg, int orientation) {
    std::string exif("\xff\xe1\x00\x22"
                     "Exif\0\0"
                     "MM\x00\x2a\x00\x00\x00\x08"
                     "\x00\x01"
                     "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                     "\x00\x00\x00\x00",
                     36);
    exif[29] = static_cast<char>(orientation);
    jpeg.insert(2, exif);
    return jpeg;
}
