// The front ends' one SHA-256 (core info, the events' digests, the crash
// signature): FIPS 180-2's vectors, and the same digest however the bytes
// are cut into updates.

#include "common/events/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(Sha256, KnownVectorsWholeAndInPieces) {
    struct Case {
        std::string text, hex;
    };
    const std::vector<Case> cases = {
        {"",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(front_end::sha256_hex(c.text), c.hex) << c.text.size();
        // Cut at every size from 1 byte to more than a block, and an
        // empty update between pieces.
        for (size_t piece :
             {size_t{1}, size_t{3}, size_t{64}, size_t{65}, size_t{65536}}) {
            if (piece == 1 && c.text.size() > 1000) continue;
            front_end::Sha256 d;
            ASSERT_TRUE(d.start());
            for (size_t at = 0; at < c.text.size(); at += piece) {
                d.update(c.text.data() + at,
                         std::min(piece, c.text.size() - at));
                d.update(c.text.data(), 0);
            }
            EXPECT_EQ(d.hex(), c.hex) << c.text.size() << " by " << piece;
        }
    }
}

// A digest started again is a new one.
TEST(Sha256, StartsAnewAfterHex) {
    front_end::Sha256 d;
    ASSERT_TRUE(d.start());
    d.update("x", 1);
    (void)d.hex();
    ASSERT_TRUE(d.start());
    d.update("abc", 3);
    EXPECT_EQ(
        d.hex(),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
