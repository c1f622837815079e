/*
 * Tests ItemProvider's registration and loading. Types keep the place of their first registration
 * and match the wider types they conform to, and each load reaches its callback once, before the
 * load call returns. A file load hands out a temporary copy with the type's extension, and that
 * copy is removed once the callback returns. A data load of a file-registered type reads the file,
 * and a missing file fails both kinds of load with fileUnreadable.
 */
#include "platform/desktop/ItemProvider.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using platform::Data;
using platform::ErrorInfo;
using platform::ItemProvider;
using platform::URL;

namespace {

// Writes the text to a file of that name in the system temporary folder, replacing any earlier
// contents, and returns its path; the test that uses it removes the file at the end.
std::filesystem::path writeFile(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path;
}

TEST(ItemProvider, KeepsTypesInRegistrationOrder) {
    auto provider = ItemProvider::create();
    provider->registerDataRepresentation("public.html", {});
    provider->registerFileRepresentation("public.png", {});
    // Registering public.html a second time keeps its first place and adds no second entry.
    provider->registerDataRepresentation("public.html", {});
    EXPECT_EQ(provider->registeredTypeIdentifiers(),
              (std::vector<std::string>{"public.html", "public.png"}));
    // public.png conforms to public.image, while nothing registered conforms to public.movie.
    EXPECT_TRUE(provider->hasItemConformingToTypeIdentifier("public.image"));
    EXPECT_FALSE(provider->hasItemConformingToTypeIdentifier("public.movie"));
}

TEST(ItemProvider, AnswersEachLoadOnceAndAnUnknownTypeWithAnError) {
    auto provider = ItemProvider::create();
    // The loader answers twice, but only the first answer reaches the caller.
    provider->registerDataRepresentation("public.html", [](auto answer) {
        answer(Data::fromString("<p>"), std::nullopt);
        answer(Data::fromString("again"), std::nullopt);
    });
    std::vector<std::string> answers;
    auto collect = [&](std::optional<Data> data, std::optional<ErrorInfo> error) {
        answers.push_back(data ? std::string(data->view()) : "error " + error->domain);
    };
    provider->loadDataRepresentation("public.html", collect);
    // An unregistered type is answered with no data and an error in the platform.ItemProvider
    // domain, and both answers are in place as soon as the calls return.
    provider->loadDataRepresentation("public.rtf", collect);
    EXPECT_EQ(answers, (std::vector<std::string>{"<p>", "error platform.ItemProvider"}));
}

TEST(ItemProvider, FilesHandedOutAreCopiesThatGoAfterTheCall) {
    const auto original = writeFile("ItemProviderTest-original.txt", "mine");
    auto provider = ItemProvider::create();
    provider->registerFileRepresentation("public.plain-text", [&](auto answer) {
        answer(URL::fileURL(original.string()), std::nullopt);
    });
    // Registered as data only, so a file load of it must write the bytes out to a new file that
    // gets the png extension.
    provider->registerDataRepresentation(
        "public.png", [](auto answer) { answer(Data::fromString("\x89PNG"), std::nullopt); });

    struct Case {
        std::string type;
        std::string extension;
        std::string contents;
    };
    for (const auto& c : std::vector<Case>{{"public.plain-text", "txt", "mine"},
                                           {"public.png", "png", "\x89PNG"}}) {
        SCOPED_TRACE(c.type);
        std::optional<std::string> handed;
        // The callback runs before loadFileRepresentation returns, so handed is already set on
        // return; the path is a copy, not the loader's own file, and it keeps the type's
        // extension.
        provider->loadFileRepresentation(c.type, [&](std::optional<URL> url, auto) {
            ASSERT_TRUE(url);
            handed = url->path();
            EXPECT_NE(*handed, original.string());
            EXPECT_EQ(url->pathExtension(), c.extension);
            EXPECT_EQ(platform::readFileContents(*handed)->view(), c.contents);
        });
        ASSERT_TRUE(handed);
        EXPECT_FALSE(std::filesystem::exists(*handed)) << "the copy is gone after the call";
    }
    EXPECT_TRUE(std::filesystem::exists(original)) << "the loader's own file stays";

    std::string read;
    // A data load of a type registered only as a file reads that file's contents.
    provider->loadDataRepresentation("public.plain-text", [&](std::optional<Data> data, auto) {
        read = std::string(data->view());
    });
    EXPECT_EQ(read, "mine");
    std::filesystem::remove(original);
}

TEST(ItemProvider, AMissingFileIsAnError) {
    auto provider = ItemProvider::create();
    provider->registerFileRepresentation("public.plain-text", [](auto answer) {
        answer(URL::fileURL("/nonexistent/ItemProviderTest"), std::nullopt);
    });
    std::optional<ErrorInfo> fileError, dataError;
    // Both the file load and the data load of the missing file report fileUnreadable.
    provider->loadFileRepresentation("public.plain-text",
                                     [&](auto url, auto error) { fileError = error; });
    provider->loadDataRepresentation("public.plain-text",
                                     [&](auto data, auto error) { dataError = error; });
    ASSERT_TRUE(fileError && dataError);
    EXPECT_EQ(fileError->code, ItemProvider::fileUnreadable);
    EXPECT_EQ(dataError->code, ItemProvider::fileUnreadable);
}

} // namespace
