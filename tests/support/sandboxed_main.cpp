// gtest main of the test binaries that use the library's fixed paths: the
// tests run only inside the sandbox, never against the host's files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sandbox.h"

int main(int argc, char **argv) {
    std::string why;
    if (!testing_support::enter_sandbox(&why)) {
        fprintf(stderr, "no private mount namespace (%s): tests not run\n",
                why.c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
