#pragma once

#include "platform/base/ErrorInfo.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

// One configured home-screen widget of the application: its kind names the timeline it
// shows.
struct WidgetInfo {
    std::string kind;
    // The widget family or size, as the widget host names it.
    std::string family;

    bool operator==(const WidgetInfo&) const = default;
};

// The widget host's side (WidgetKit's widget center): which widgets are configured, and
// asking it to reload the timeline of a kind. The desktop has no widget host yet; tests
// use a fake, and a host that gets one implements this.
class WidgetCenter {
public:
    using Configurations = std::variant<std::vector<WidgetInfo>, platform::ErrorInfo>;

    virtual ~WidgetCenter() = default;
    // Calls `completion` with the configured widgets or an error, on any thread.
    virtual void getCurrentConfigurations(std::function<void(Configurations)> completion) = 0;
    virtual void reloadTimelines(const std::string& kind) = 0;
};
