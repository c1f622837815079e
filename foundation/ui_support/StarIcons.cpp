/*
 * Builds the fixed list of icon names once and picks one of them by seeding the C generator with
 * the current whole second. A lock makes each seed-and-draw pair atomic.
 */
#include "foundation/ui_support/StarIcons.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace OV {

namespace {

// 12 stars, plus 3 shapes in 8 colours, plus 7 shapes in 10 colours, gives 106 names. The middle
// group puts the colour first, as in "PurpleBall" at index 12, and the last group puts it after,
// as in "CircleOrange" at index 36.
std::vector<std::string> makeIconNames() {
    std::vector<std::string> names = {"OrangeStar", "CyanStar",   "RedStar",   "PurpleStar",
                                      "GreenStar",  "FleshStar",  "BrownStar", "PinkStar",
                                      "BlueStar",   "YellowStar", "GrayStar",  "LightGrayStar"};
    for (const char* shape : {"Ball", "Diamond", "Ring"}) {
        for (const char* colour :
             {"Purple", "Green", "LightGreen", "Yellow", "Orange", "Brown", "Red", "Blue"})
            names.push_back(std::string(colour) + shape);
    }
    for (const char* shape :
         {"Circle", "Rhombus", "Square", "Triangle", "Heart", "Drop", "4PtStar"}) {
        for (const char* colour : {"Orange", "Cyan", "Red", "Purple", "Green", "Flesh", "Brown",
                                   "Pink", "Blue", "Yellow"})
            names.push_back(std::string(shape) + colour);
    }
    return names;
}

} // namespace

const std::vector<std::string>& StarIcons::iconNames() {
    static const std::vector<std::string> names = makeIconNames();
    return names;
}

std::string StarIcons::randomIconName() {
    return randomIconName(platform::Date::now());
}

std::string StarIcons::randomIconName(platform::Date now) {
    // floor rather than truncation maps -0.5 seconds to -1, not 0, and the cast to unsigned wraps
    // negative counts.
    const auto seconds = static_cast<std::int64_t>(std::floor(now.secondsSinceReferenceDate()));
    const std::vector<std::string>& names = iconNames();
    // Seeding and drawing must not interleave with another caller's pair, or two calls in
    // the same second could disagree.
    static std::mutex generatorMutex;
    std::lock_guard lock(generatorMutex);
    std::srand(static_cast<unsigned>(seconds));
    // rand() is never negative, so the remainder is an index from 0 to 105; the same seed always
    // gives the same first draw, and so the same name.
    return names[static_cast<std::size_t>(std::rand()) % names.size()];
}

} // namespace OV
