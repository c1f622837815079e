/*
 * Registers an XcbApp with gtest, which sets it up before the tests.
 */
#include "tests/app/x11/XcbApp.h"

namespace {

testing::Environment* const xcbApp = testing::AddGlobalTestEnvironment(new XcbApp);

} // namespace
