/*
 * Answers entity questions from one name-sorted table. htmlEntityAt and xhtmlEntity look names up
 * by binary search. xhtmlEntityName searches an index of the XHTML entries sorted by character,
 * built on first use. XHTML entries are stored with their ";".
 */
#include "platform/text/HTMLEntities.h"

#include "platform/base/ASCII.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct Entity {
    std::string_view name;
    char32_t first;
    char32_t second; // 0: none
    char32_t xhtml;  // the XHTML 1.0 character, or 0 when the name is no XHTML entity
};

// find() binary-searches this array, so the included rows must be sorted by name in
// std::string_view order.
constexpr Entity entities[] = {
#include "platform/text/HTMLEntityTable.inc"
};

// Names are at most this long, their ";" included.
constexpr std::size_t longestName = 32;

const Entity* find(std::string_view name) {
    const auto it = std::lower_bound(
        std::begin(entities), std::end(entities), name,
        [](const Entity& entity, std::string_view key) { return entity.name < key; });
    return it != std::end(entities) && it->name == name ? it : nullptr;
}

} // namespace

std::optional<HTMLEntityReference> htmlEntityAt(std::string_view text) {
    // Names are letters and digits, with the ";" of the full form at the end.
    std::size_t length = 0;
    // Takes up to 32 letters and digits and one ";" after them, so the first lookup tries the
    // longest candidate.
    while (length < text.size() && length < longestName && isAsciiAlphanumeric(text[length]))
        ++length;
    if (length < text.size() && text[length] == ';') ++length;
    // Shorter prefixes are tried until one is a name: for "notit;" the lengths 6, 5 and 4 miss and
    // "not" matches with length 3, unterminated.
    for (; length > 0; --length) {
        if (const Entity* entity = find(text.substr(0, length))) {
            return HTMLEntityReference{length,
                                       entity->name.back() == ';',
                                       {entity->first, entity->second},
                                       entity->second ? 2u : 1u};
        }
    }
    return std::nullopt;
}

std::optional<char32_t> xhtmlEntity(std::string_view name) {
    // A name under 32 leaves room in full for the added ";"; a 31-character name fills it exactly.
    if (name.empty() || name.size() >= longestName) return std::nullopt;
    char full[longestName];
    std::copy(name.begin(), name.end(), full);
    full[name.size()] = ';';
    const Entity* entity = find(std::string_view(full, name.size() + 1));
    if (!entity || !entity->xhtml) return std::nullopt;
    return entity->xhtml;
}

std::optional<std::string_view> xhtmlEntityName(char32_t character) {
    // The XHTML entities by character; each character has one name there.
    static const std::vector<const Entity*> byCharacter = [] {
        std::vector<const Entity*> found;
        for (const Entity& entity : entities)
            if (entity.xhtml) found.push_back(&entity);
        // Sorting by character lets the lower_bound below find an entry by its character.
        std::sort(found.begin(), found.end(),
                  [](const Entity* a, const Entity* b) { return a->xhtml < b->xhtml; });
        return found;
    }();
    const auto it =
        std::lower_bound(byCharacter.begin(), byCharacter.end(), character,
                         [](const Entity* entity, char32_t key) { return entity->xhtml < key; });
    if (it == byCharacter.end() || (*it)->xhtml != character) return std::nullopt;
    // Drops the stored ";" from the name it returns.
    return (*it)->name.substr(0, (*it)->name.size() - 1);
}

} // namespace platform
