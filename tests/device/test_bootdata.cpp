// Echoed block checksums, the device's checksum table and the re-upload queue.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "karvo.h"

namespace {

// Checks how Karvo compares its blocks' checksums with those reported by the device and queues the
// blocks that differ. SetBlocks loads the expected values and SetTable lays out a reply.
// CheckLRCTable then compares them entry by entry, appends the differing block numbers to
// reupload_blocks and returns how many it found. Drain empties that queue through
// GetReuploadBlock, which answers -1 when nothing usable is left.
class BootBlocks : public ::testing::Test {
protected:
    // Blocks whose checksums are the given bytes (the data does not matter here).
    void SetBlocks(const std::vector<unsigned char>& lrcs) {
        karvo.boot_data.assign(lrcs.size(), BootData());
        for (size_t i = 0; i < lrcs.size(); ++i) karvo.boot_data[i].lrc = lrcs[i];
        // The count is kept apart from the vector, so both have to be set together.
        karvo.boot_data_length = static_cast<int>(lrcs.size());
    }
    // A table reply whose payload carries the given entries.
    void SetTable(const std::vector<unsigned char>& entries) {
        // Clears the whole table first, so entries of a longer earlier reply cannot remain behind
        // a shorter one.
        for (auto& b : karvo.lrc_table) b = 0;
        karvo.lrc_table[0] = 0xAC;
        // The four extra bytes are the three written before the entries and one after them, left
        // at zero here. With 251 entries the length is 255, the most a byte can hold.
        karvo.lrc_table[1] = static_cast<unsigned char>(entries.size() + 4);
        karvo.lrc_table[2] = 'C';
        for (size_t i = 0; i < entries.size(); ++i) karvo.lrc_table[3 + i] = entries[i];
    }
    std::vector<int> Drain() {
        std::vector<int> out;
        for (int b; (b = karvo.GetReuploadBlock()) != -1;) out.push_back(b);
        return out;
    }

    Karvo karvo;
    const std::vector<unsigned char> lrcs_{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
};

}  // namespace

TEST_F(BootBlocks, MatchingTableQueuesNothing) {
    SetBlocks(lrcs_);
    SetTable(lrcs_);
    // A block queued earlier must survive a check that finds no difference.
    karvo.reupload_blocks = {4};
    EXPECT_EQ(karvo.CheckLRCTable(), 0);
    EXPECT_EQ(karvo.reupload_blocks, std::deque<unsigned char>({4}));
}

TEST_F(BootBlocks, DifferingEntriesAreQueuedInAscendingOrder) {
    SetBlocks(lrcs_);
    std::vector<unsigned char> table = lrcs_;
    // Entry 7 is altered before entry 2, and the queue still comes out as 2, 7: the order is that
    // of the table.
    table[7] ^= 0x01;
    table[2] = 0x00;
    SetTable(table);
    EXPECT_EQ(karvo.CheckLRCTable(), 2);
    EXPECT_EQ(Drain(), std::vector<int>({2, 7}));
    EXPECT_EQ(karvo.GetReuploadBlock(), -1);
}

TEST_F(BootBlocks, QueueIsNotEmptiedByAnotherCheck) {
    SetBlocks(lrcs_);
    std::vector<unsigned char> table = lrcs_;
    table[2] = 0;
    table[7] = 0;
    SetTable(table);
    karvo.reupload_blocks = {9};  // left from before: stays ahead
    EXPECT_EQ(karvo.CheckLRCTable(), 2);
    EXPECT_EQ(karvo.CheckLRCTable(), 2);
    EXPECT_EQ(Drain(), std::vector<int>({9, 2, 7, 2, 7}));
}

TEST_F(BootBlocks, TableWithoutReplyQueuesEveryBlockWithNonZeroChecksum) {
    SetBlocks({0x10, 0x00, 0x20, 0x00, 0x30});
    // An all-zero table is still compared, so blocks 1 and 3, whose own checksum is zero, count as
    // matching.
    for (auto& b : karvo.lrc_table) b = 0;
    EXPECT_EQ(karvo.CheckLRCTable(), 3);
    EXPECT_EQ(Drain(), std::vector<int>({0, 2, 4}));
}

TEST_F(BootBlocks, NoBlocksNothingToCompare) {
    SetTable({1, 2, 3});
    EXPECT_EQ(karvo.CheckLRCTable(), 0);
    EXPECT_TRUE(karvo.reupload_blocks.empty());
    EXPECT_EQ(karvo.GetReuploadBlock(), -1);
}

TEST_F(BootBlocks, LargestImageUsesTheWholeTableReply) {
    std::vector<unsigned char> lrcs(251);
    // The values wrap at 256 but stay distinct over 251 entries, so a comparison shifted by one
    // place would be noticed.
    for (size_t i = 0; i < lrcs.size(); ++i) lrcs[i] = static_cast<unsigned char>(i * 3 + 1);
    SetBlocks(lrcs);
    std::vector<unsigned char> table = lrcs;
    table[250] ^= 0xFF;  // position 253 of the reply
    SetTable(table);
    EXPECT_EQ(karvo.CheckLRCTable(), 1);
    EXPECT_EQ(Drain(), std::vector<int>({250}));
}

TEST_F(BootBlocks, NumbersBeyondTheBlockCountAreSkipped) {
    SetBlocks({1, 2, 3, 4, 5});
    // With five blocks the valid numbers are 0 to 4. The rest, 5 included, are dropped inside
    // GetReuploadBlock without ending the drain early.
    karvo.reupload_blocks = {200, 3, 5, 9, 0, 255, 4};
    EXPECT_EQ(Drain(), std::vector<int>({3, 0, 4}));
    EXPECT_TRUE(karvo.reupload_blocks.empty());
}

TEST_F(BootBlocks, CompareLastLrc) {
    SetBlocks({0x5A, 0x00, 0xC3});
    const struct {
        unsigned char counter, echo;
        bool same;
    } cases[] = {
        {0, 0x5A, true},  {0, 0x5B, false}, {1, 0x00, true}, {2, 0xC3, true},
        {2, 0x3C, false}, {3, 0x00, false},  // counter at the block count: no block
        {255, 0x00, false},
    };
    for (const auto& c : cases) {
        karvo.SetBlockCounter(c.counter);
        karvo.last_lrc = c.echo;
        EXPECT_EQ(karvo.Compare_Last_LRC(), c.same) << int(c.counter) << " " << int(c.echo);
    }
    // With no blocks even counter 0 has nothing to match, so a zero echo is not taken as equal.
    SetBlocks({});
    karvo.SetBlockCounter(0);
    karvo.last_lrc = 0;
    EXPECT_FALSE(karvo.Compare_Last_LRC());
}

TEST_F(BootBlocks, BlockCountIsSentAsOneByte) {
    const struct {
        size_t blocks;
        // The count modulo 256: 300 blocks give 300 - 256 = 44.
        unsigned char byte;
    } cases[] = {{0, 0}, {1, 1}, {251, 251}, {256, 0}, {300, 44}};
    for (const auto& c : cases) {
        SetBlocks(std::vector<unsigned char>(c.blocks, 0));
        EXPECT_EQ(karvo.GetBlocksLength(), c.byte) << c.blocks;
        EXPECT_EQ(karvo.GetBootDataLength(), c.byte) << c.blocks;
    }
}

TEST(BootBlocksInitial, NothingLoadedAtConstruction) {
    Karvo k;
    EXPECT_TRUE(k.program_data.empty());
    EXPECT_TRUE(k.boot_data.empty());
    EXPECT_TRUE(k.reupload_blocks.empty());
    EXPECT_EQ(k.GetBootDataCount(), 0);
    EXPECT_EQ(k.GetBlockCounter(), 0);
    EXPECT_EQ(k.last_lrc, 0);
    EXPECT_EQ(k.GetReuploadBlock(), -1);
}
