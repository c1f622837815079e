// The runs of an attributed string (a start and an index into its table of attribute sets)
// against a model that keeps one attribute set per character: edits must never lose an
// attribute or give a character another character's set. (What the readers give back is
// checked per format in TextFormatRoundTripTest.cpp.)

#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// The text one character (UTF-16 unit) at a time, each with its own attributes.
struct Model {
    std::u16string text;
    std::vector<TextAttributes> attributes;

    void replace(TextRange range, const Model& with) {
        text.replace(range.location, range.length, with.text);
        attributes.erase(attributes.begin() + std::ptrdiff_t(range.location),
                         attributes.begin() + std::ptrdiff_t(range.end()));
        attributes.insert(attributes.begin() + std::ptrdiff_t(range.location),
                          with.attributes.begin(), with.attributes.end());
    }
};

Model modelOf(const AttributedString& text) {
    Model model{std::u16string(text.utf16()), {}};
    for (std::size_t i = 0; i < text.length(); ++i)
        model.attributes.push_back(text.attributesAt(i));
    return model;
}

// Every character has the model's attributes, and each run is the longest stretch of them.
void expectMatches(const AttributedString& text, const Model& model, const std::string& step) {
    ASSERT_EQ(text.utf16(), model.text) << step;
    for (std::size_t i = 0; i < model.text.size(); ++i) {
        TextRange run;
        ASSERT_EQ(text.attributesAt(i, &run), model.attributes[i]) << step << " at " << i;
        std::size_t start = i;
        while (start > 0 && model.attributes[start - 1] == model.attributes[i])
            --start;
        std::size_t end = i + 1;
        while (end < model.text.size() && model.attributes[end] == model.attributes[i])
            ++end;
        ASSERT_EQ(run, (TextRange{start, end - start})) << step << " at " << i;
    }
}

// Attribute sets that repeat, some equal in value but made apart (not shared).
std::vector<TextAttributes> attributePool(std::size_t distinct) {
    std::vector<TextAttributes> pool{{}};
    for (std::size_t i = 0; i < distinct; ++i) {
        TextAttributes set{{AttributeName::foregroundColor, Color(double(i % 7) / 6.0, 0, 0)}};
        if (i % 3 == 0) set.set(AttributeName::font, Font{"Helvetica", 10.0 + double(i % 5), 0});
        if (i % 4 == 1) set.set(AttributeName::underlineStyle, LineStyle::single);
        pool.push_back(set);
    }
    return pool;
}

TEST(AttributedStringRunsTest, RandomEditsKeepEveryCharactersAttributes) {
    const std::vector<TextAttributes> pool = attributePool(60);
    std::mt19937 random(20261213);
    const auto below = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const auto anyRange = [&](std::size_t length) {
        const std::size_t start = below(length + 1);
        return TextRange{start, below(length - start + 1)};
    };
    const auto piece = [&](std::size_t characters) {
        AttributedString made;
        for (std::size_t i = 0; i < characters; ++i)
            made.append(std::string(1, char('a' + below(26))), pool[below(pool.size())]);
        return made;
    };

    AttributedString text = piece(200);
    Model model = modelOf(text);
    for (int step = 0; step < 3000; ++step) {
        const TextRange range = anyRange(text.length());
        const std::string name = "step " + std::to_string(step);
        switch (below(9)) {
        case 0: {
            const TextAttributes& set = pool[below(pool.size())];
            text.setAttributes(set, range);
            for (std::size_t i = range.location; i < range.end(); ++i)
                model.attributes[i] = set;
            break;
        }
        case 1: {
            const Color color(double(below(5)) / 4.0, 1, 0);
            text.addAttribute(AttributeName::backgroundColor, color, range);
            for (std::size_t i = range.location; i < range.end(); ++i)
                model.attributes[i].set(AttributeName::backgroundColor, color);
            break;
        }
        case 2: {
            const TextAttributes& set = pool[below(pool.size())];
            text.addAttributes(set, range);
            for (std::size_t i = range.location; i < range.end(); ++i)
                model.attributes[i].merge(set);
            break;
        }
        case 3: {
            const std::string_view name =
                below(2) ? AttributeName::foregroundColor : AttributeName::backgroundColor;
            text.removeAttribute(name, range);
            for (std::size_t i = range.location; i < range.end(); ++i)
                model.attributes[i].remove(name);
            break;
        }
        case 4: {
            const AttributedString inserted = piece(below(40));
            text.replaceCharacters(range, inserted);
            model.replace(range, modelOf(inserted));
            break;
        }
        case 5: {
            // Plain characters take the attributes of the first replaced one, or of the one
            // before an insertion point.
            const std::string typed(below(4) + 1, 'x');
            std::size_t from = range.location;
            if (range.length == 0 && from > 0) --from;
            Model with{std::u16string(typed.begin(), typed.end()), {}};
            with.attributes.assign(typed.size(), from < model.text.size() ? model.attributes[from]
                                                                          : TextAttributes{});
            text.replaceCharacters(range, typed);
            model.replace(range, with);
            break;
        }
        case 6:
            text.deleteCharacters(range);
            model.replace(range, {});
            break;
        case 7: {
            // A piece of the text itself, put back elsewhere.
            const AttributedString part = text.attributedSubstring(range);
            const Model partModel = modelOf(part);
            const std::size_t at = below(text.length() + 1);
            text.insert(part, at);
            model.replace({at, 0}, partModel);
            break;
        }
        default:
            text.replaceCharacters(range, text);
            model.replace(range, Model(model));
            break;
        }
        if (text.length() > 2000) {
            text.deleteCharacters({0, 1000});
            model.replace({0, 1000}, {});
        }
        expectMatches(text, model, name);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Copies and texts built afresh from the same characters compare equal.
    AttributedString rebuilt;
    for (std::size_t i = 0; i < model.text.size(); ++i) {
        AttributedString character = AttributedString::fromUtf16(
            std::u16string_view(model.text).substr(i, 1), model.attributes[i]);
        rebuilt.append(character);
    }
    EXPECT_EQ(rebuilt, text);
    const AttributedString copy = text;
    EXPECT_EQ(copy, text);
}

} // namespace
} // namespace platform
