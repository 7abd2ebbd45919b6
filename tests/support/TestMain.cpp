#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "platform/foundation/NSObject.h"
#include "support/Leftovers.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
    // Tests never touch the player's real documents folder; the one made here goes with the process.
    std::optional<testsupport::TempDir> documents;
    if (!std::getenv("BRONDIX_DOCUMENTS")) {
        documents.emplace();
        setenv("BRONDIX_DOCUMENTS", documents->path().c_str(), 1);
    }
    setenv("BRONDIX_HEADLESS", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("BRONDIX_RESOURCES", BRONDIX_TEST_RESOURCES, 0);
    // The terminate signals as a terminal leaves them, for this process and the games it starts: a
    // script's background job (scripts/test.sh runs each binary as one) ignores SIGINT, which the
    // game then keeps ignoring. A test that means a game started so ignores them itself.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::installLeftoverChecks();
    int rc;
    {
        NSAutoreleasePool pool;
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
