/*
 * Pins the name tables entry by entry and then the lookup functions that guard them. The tables
 * are indexed directly, so their sizes are asserted first; the lookups take any index and return a
 * substitute text when it is out of range.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "names.h"

TEST(Names, ValueListsByParameterNumber) {
    const size_t lengths[] = {3, 6, 5, 3, 3, 6, 3, 2, 6, 4, 2};
    ASSERT_EQ(ConfigValueNames.size(), 11u);
    size_t total = 0;
    for (size_t p = 0; p < 11; ++p) {
        EXPECT_EQ(ConfigValueNames[p].size(), lengths[p]) << "parameter " << p;
        total += ConfigValueNames[p].size();
    }
    EXPECT_EQ(total, 43u);
    // A list position is not the number it shows: in list 1, position 4 reads "8" and position 5
    // reads "10".
    EXPECT_EQ(ConfigValueNames[1][5], "10");
    EXPECT_EQ(ConfigValueNames[1][4], "8");
    EXPECT_EQ(ConfigValueNames[9][0], "AUTO");
    EXPECT_EQ(ConfigValueNames[9][1], "2");
    EXPECT_EQ(ConfigValueNames[5][4], "SAFE-SEMI-BST/AUTO");
    EXPECT_EQ(ConfigValueNames[5][4].size(), 18u);
    EXPECT_EQ(ConfigValueNames[6][2], "HIGH");
    EXPECT_EQ(ConfigValueNames[8][0], "50%");
}

TEST(Names, TroubleCodeNames) {
    ASSERT_EQ(KarvoErrorNames.size(), 30u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(KarvoErrorNames[k], "");
    EXPECT_EQ(KarvoErrorNames[6], "UVP1");
    EXPECT_EQ(KarvoErrorNames[11], "MOTR DISC");
    // Entries 12 to 26 are E01 to E15; three characters and the terminator just fill `expect`.
    for (int i = 0; i < 15; ++i) {
        char expect[4];
        snprintf(expect, sizeof expect, "E%02d", i + 1);
        EXPECT_EQ(KarvoErrorNames[12 + i], expect);
    }
    EXPECT_EQ(KarvoErrorNames[29], "NT3");
    ASSERT_EQ(KarvoErrorShortNames.size(), 30u);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(KarvoErrorShortNames[k], "F_" + std::to_string(k + 1));
}

TEST(Names, LookupsOutsideTheTablesGivePlaceholders) {
    EXPECT_EQ(ConfigValueName(0, 2), "AUTO");
    // List 7 has two entries, so 2 is the first value past its end; the placeholder shows the raw
    // value.
    EXPECT_EQ(ConfigValueName(7, 2), "? (2)");
    EXPECT_EQ(ConfigValueName(5, 0x7F), "? (127)");
    EXPECT_EQ(ConfigValueName(11, 0), "? (0)");
    EXPECT_EQ(ConfigValueName(0xFFFFFFFFu, 0), "? (0)");
    EXPECT_EQ(KarvoErrorName(11), "MOTR DISC");
    EXPECT_EQ(KarvoErrorName(30), "");
    EXPECT_EQ(KarvoErrorName(1000), "");
}
