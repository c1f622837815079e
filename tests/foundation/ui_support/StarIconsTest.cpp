/*
 * Checks the star icon list and the random pick from it. The list holds 106 distinct names in a
 * fixed order, starting with twelve colour stars. randomIconName maps a date to one of those
 * names. Times within the same second give the same name, while different seconds can give
 * different names.
 */
#include "foundation/ui_support/StarIcons.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using platform::Date;
using namespace OV;

TEST(StarIcons, NamesComeInTheirFixedOrder) {
    const std::vector<std::string>& names = StarIcons::iconNames();
    // 106 names, and a set of the same size, proves that no name repeats.
    ASSERT_EQ(names.size(), 106u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    const std::vector<std::string> stars = {
        "OrangeStar", "CyanStar", "RedStar",  "PurpleStar", "GreenStar", "FleshStar",
        "BrownStar",  "PinkStar", "BlueStar", "YellowStar", "GrayStar",  "LightGrayStar"};
    EXPECT_TRUE(std::equal(stars.begin(), stars.end(), names.begin()));

    // Colour before shape for the first group of shapes, shape before colour after it.
    const std::pair<std::size_t, const char*> anchors[] = {
        {12, "PurpleBall"},    {13, "GreenBall"},      {14, "LightGreenBall"},
        {19, "BlueBall"},      {20, "PurpleDiamond"},  {28, "PurpleRing"},
        {35, "BlueRing"},      {36, "CircleOrange"},   {45, "CircleYellow"},
        {46, "RhombusOrange"}, {56, "SquareOrange"},   {66, "TriangleOrange"},
        {76, "HeartOrange"},   {86, "DropOrange"},     {96, "4PtStarOrange"},
        {101, "4PtStarFlesh"}, {105, "4PtStarYellow"},
    };
    // Each anchor pins the name at one index, so moving or resizing a group shifts them and fails
    // here.
    for (const auto& [index, name] : anchors)
        EXPECT_EQ(names[index], name) << index;
}

TEST(StarIcons, RandomNameIsTheSameWithinOneSecond) {
    const auto at = [](double secondsSinceReferenceDate) {
        // Times are given as seconds since the reference date and moved onto the 1970 epoch with
        // the platform's offset.
        return Date::fromSecondsSince1970(Date::referenceDateOffset + secondsSinceReferenceDate);
    };
    // A whole number of seconds, so adding 0.25 or 0.999 stays within the same second.
    const double second = 820'000'000;
    const std::string name = StarIcons::randomIconName(at(second));
    EXPECT_EQ(StarIcons::randomIconName(at(second + 0.25)), name);
    EXPECT_EQ(StarIcons::randomIconName(at(second + 0.999)), name);

    // The seconds do pick the name: they don't all land on the same one.
    std::set<std::string> picked;
    for (int i = 0; i < 30; ++i) {
        const std::string pick = StarIcons::randomIconName(at(second + i));
        EXPECT_EQ(std::count(StarIcons::iconNames().begin(), StarIcons::iconNames().end(), pick), 1)
            << pick;
        picked.insert(pick);
    }
    // Over thirty consecutive seconds, at least two distinct names must appear.
    EXPECT_GT(picked.size(), 1u);
}

TEST(StarIcons, RandomNameForNowIsAnIconName) {
    // The form without a date must still return a member of the list.
    const std::string pick = StarIcons::randomIconName();
    EXPECT_NE(std::find(StarIcons::iconNames().begin(), StarIcons::iconNames().end(), pick),
              StarIcons::iconNames().end());
}
