#pragma once

#include "platform/base/Data.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

// The desktop's icons by name: the file an application's desktop entry names with its Icon
// key ("org.xfce.mousepad", or an absolute path), as the desktop would show it at a size.
//
// Answers are the icon file's bytes (PNG, SVG or XPM) for the caller to decode. Looking an
// icon up reads folders and files: call it off the main thread.
//
// Chosen once per process like `Workspace`: the application sets an `XDGIconTheme`
// (x11/XDGIconTheme.h), tests a `FakeIconTheme` (fake/FakeIconTheme.h). Until someone sets
// one, no icon is found.
//
//     DispatchQueue::global().async([name] {
//         auto bytes = platform::IconTheme::shared()->iconData(name, 20);
//         ...
//     });
class IconTheme {
public:
    virtual ~IconTheme() = default;

    // The icon of `name` made for `size` pixels or the nearest size there is; nothing when
    // the desktop has no icon of that name. Safe from any thread.
    virtual std::optional<Data> iconData(const std::string& name, int size) = 0;

    static std::shared_ptr<IconTheme> shared();
    // nullptr goes back to the stand-in that knows no icons.
    static void setShared(std::shared_ptr<IconTheme> theme);
};

} // namespace platform
