#pragma once

#include "platform/image/Image.h"

#include <string>
#include <string_view>

// A bitmap format an attached image file can take: its file extension and its encoder.
struct BitmapFileType {
    std::string fileExtension;
    platform::ImageFormat fileType;

    // The format of a type identifier ("public.png", "public.jpeg", "public.tiff",
    // "com.compuserve.gif", "com.microsoft.bmp"); nullptr for any other type.
    static const BitmapFileType* forType(std::string_view type);
};
