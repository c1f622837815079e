/*
 * Checks the support email that is built from the app name, its version and the system. A
 * recording open-URL handler stands in for the mail program.
 */
#include "foundation/ui_support/CustomerSupport.h"

#include "foundation/net/URLExtras.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/OpenURL.h"

#include <gtest/gtest.h>

using platform::URL;
using namespace OV;

class CustomerSupportTest : public testing::Test {
protected:
    void SetUp() override {
        // Every URL the code asks to open is kept and reported as opened. TearDown removes the
        // handler so it cannot outlive the fixture's vector.
        platform::setOpenURLHandler([this](const URL& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { platform::setOpenURLHandler(nullptr); }

    std::vector<URL> opened;
};

TEST_F(CustomerSupportTest, CreateEmailNamesTheAppItsVersionAndTheSystem) {
    EXPECT_TRUE(CustomerSupport().createEmail());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].absoluteString(), "mailto:support@quorventix.com?subject=Tovrelle%20" +
                                              appVersionString() + "%20%28for%20Linux%29");
}

TEST_F(CustomerSupportTest, SubjectSurvivesCharactersThatMeanSomethingInAQuery) {
    // The ampersand, equals, plus, question mark and hash must all be escaped. Only then does
    // decoding the query give back exactly one subject item and no fragment.
    EXPECT_TRUE(CustomerSupport().createEmailWithAppName("Clips & Co=1+1?", "2.0 #3"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    EXPECT_EQ(opened[0].path(), CustomerSupport::supportMailbox);
    EXPECT_EQ(queryItems(opened[0]), (std::vector<platform::URLQueryItem>{
                                         {"subject", "Clips & Co=1+1? 2.0 #3 (for Linux)"}}));
    EXPECT_EQ(opened[0].fragment(), std::nullopt);
}

TEST_F(CustomerSupportTest, ReportsWhenTheMailProgramCannotBeStarted) {
    // This replaces the fixture's handler, and the failed open becomes createEmail's false result.
    platform::setOpenURLHandler([](const URL&) { return false; });
    EXPECT_FALSE(CustomerSupport().createEmail());
}
