#pragma once

// A clipping store for the queue's tests: clippings made with just the values an order
// looks at, named so that a test can write an order as a list of names.

#include "model/ContextExtras.h"
#include "tests/model/ModelTestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QueueStoreTest : public OpenStoreTest {
protected:
    struct Made {
        std::optional<std::string> name;
        double created = 0;
        std::optional<std::int64_t> rank;
        std::optional<std::string> text;
    };

    std::shared_ptr<PasteboardContents> make(const Made& made) {
        auto clipping = insertClipping(context());
        clipping->setName(made.name);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(made.created));
        clipping->setRankInList(made.rank);
        clipping->itemsWrapper()->setString(made.text);
        return clipping;
    }

    // A clipping named `name`, created at `created`, of rank `rank`.
    std::shared_ptr<PasteboardContents> make(const std::string& name, double created,
                                             std::optional<std::int64_t> rank) {
        return make(Made{name, created, rank, std::nullopt});
    }

    void save() { ASSERT_FALSE(saveOrError(context(), "test")); }

    // The names of the clippings, in their order ("-" for one without a name).
    static std::vector<std::string> namesOf(const PasteboardContents::Clippings& clippings) {
        std::vector<std::string> names;
        for (const auto& clipping : clippings)
            names.push_back(clipping->name().value_or("-"));
        return names;
    }
};
