#pragma once

#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace platform::store::test {

// A transformable payload: a list of words stored as one line of text.
struct Words {
    std::vector<std::string> words;
};

class WordsTransformer : public BlobTransformer {
public:
    Data encode(const std::shared_ptr<const void>& object) const override {
        std::string text;
        for (const auto& word : static_cast<const Words*>(object.get())->words)
            text += word + " ";
        return Data::fromString(text);
    }
    std::shared_ptr<const void> decode(const Data& data) const override {
        auto words = std::make_shared<Words>();
        std::string word;
        for (char c : data.view()) {
            if (c != ' ')
                word += c;
            else
                words->words.push_back(std::exchange(word, {}));
        }
        return words;
    }
};

// Notes in folders, each note with at most one attachment: enough shapes for every kind of
// attribute and relationship the store has.
// `customize` may give Note a class of its own before the model is finalized.
inline std::shared_ptr<Model> makeModel(int version = 1, bool withExtraAttribute = false,
                                        const std::function<void(Entity&)>& customize = {}) {
    auto model = Model::create(version);
    auto& note =
        model->addEntity("Note")
            .attribute("title", AttributeType::string, AttributeOptions().indexed())
            .attribute("count", AttributeType::integer, AttributeOptions().defaultValue(0))
            .attribute("crc", AttributeType::unsignedInteger)
            .attribute("flag", AttributeType::boolean, AttributeOptions().defaultValue(false))
            .attribute("score", AttributeType::real)
            .attribute("created", AttributeType::date, AttributeOptions().required())
            .attribute("bytes", AttributeType::binary)
            .attribute("words", AttributeType::transformable,
                       AttributeOptions().transformedBy(std::make_shared<WordsTransformer>()))
            .toOne("folder", "Folder", "notes")
            .toOne("attachment", "Attachment", "note", RelationshipOptions().cascade());
    if (withExtraAttribute)
        note.attribute("rank", AttributeType::integer,
                       AttributeOptions().required().defaultValue(7));
    if (customize) customize(note);
    model->addEntity("Folder")
        .attribute("name", AttributeType::string)
        .toMany("notes", "Note", "folder", RelationshipOptions().ordered())
        .toOne("parent", "Folder");
    model->addEntity("Attachment")
        .attribute("size", AttributeType::integer)
        .toOne("note", "Note", "attachment");
    ErrorInfo error;
    EXPECT_TRUE(model->finalize(&error)) << error.logText();
    return model;
}

// Every test runs with a manual main loop, so main-queue work runs when the test says.
// The bytes of a file, empty when it can't be read.
inline std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Each test's store files live in a folder of its own, made for it and removed after it: a
// test never finds what another one, or an earlier round of a repeated run, left.
class StoreTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::setMain(loop); }
    void TearDown() override { RunLoop::setMain(nullptr); }

    // The path of the store file `name` in the test's folder.
    std::string storePath(const std::string& name) const { return folder_ / (name + ".storedata"); }
    // The store file `name` and its log, gone.
    void removeStoreFiles(const std::string& name) const {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(storePath(name) + suffix);
    }

    std::shared_ptr<Store> openFile(const std::string& name,
                                    std::shared_ptr<Model> withModel = nullptr) {
        ErrorInfo error;
        auto store = Store::openSQLite(withModel ? withModel : model, storePath(name), &error);
        EXPECT_TRUE(store) << error.logText();
        return store;
    }

    std::shared_ptr<ManagedObject> insertNote(Context& context, const std::string& title,
                                              std::int64_t count = 0) {
        auto note = context.insertObject("Note");
        note->setValue("title", title);
        note->setValue("count", count);
        note->setValue("created", Date::fromSecondsSince1970(1000 + double(count)));
        return note;
    }

    ScratchFolder folder_;
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    std::shared_ptr<Model> model = makeModel();
};

} // namespace platform::store::test
