#pragma once

namespace platform {

// A width and a height in points, as doubles: the size of an image, a thumbnail or a
// preview. Plain value; the size arithmetic the application needs (fitting, scaling) lives
// with the code that uses it (foundation/ui_support/AppHelpers.h).
struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

} // namespace platform
