// The program itself, run headless through its real launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

#ifdef BRONDIX_BINARY
TEST(Program, HeadlessRunThroughTheLaunchExitsCleanly) {
    testsupport::TempDir documents;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    const std::string cmd = "BRONDIX_HEADLESS=1 BRONDIX_FRAMES=120 BRONDIX_DOCUMENTS='" + documents.path() + "' '" +
                            BRONDIX_BINARY + "' 2>'" + log + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(log);
    const std::string text = testsupport::readFile(log);
    // The launch made the registry, and the program shut down cleanly: no crash marker left.
    EXPECT_NE(text.find("GameEngineBase: Using GameEngine version '1.2', appname 'Brondix'"), std::string::npos);
    EXPECT_FALSE(testsupport::readFile(documents.file("gamedata.plist")).empty());
    EXPECT_TRUE(testsupport::readFile(documents.file("running.dat")).empty());
}
#endif
