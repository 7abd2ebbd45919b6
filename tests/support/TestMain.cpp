#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/foundation/NSObject.h"

int main(int argc, char** argv) {
    // Tests never touch the player's real documents folder.
    if (!std::getenv("BRONDIX_DOCUMENTS")) {
        auto dir = std::filesystem::temp_directory_path() / ("brondix-docs-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("BRONDIX_DOCUMENTS", dir.c_str(), 1);
    }
    setenv("BRONDIX_HEADLESS", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("BRONDIX_RESOURCES", BRONDIX_TEST_RESOURCES, 0);
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        NSAutoreleasePool pool;
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
