// A bootloader block store that models the device's flash: 'D' writes a block and echoes
// the checksum of what arrived, 'F' recalculates the checksum table from the flash, 'C'
// returns it, 'Q' takes the block count (the card's LED progress), 'N' runs the program.
// Faults can be scripted: a wrong echo for one write, or writes that land in flash with a
// changed byte (its table entry then differs until the block is written well again).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "simulator.h"

namespace karvosim {

class FlashBlockStore : public BootBlockStore {
public:
    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kSlots = 256;
    static constexpr size_t kMaxTableEntries = 251;

    FlashBlockStore();
    BootAction Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) override;

    // The `nth` block write from now (0 the next one) is echoed with a wrong checksum.
    void CorruptEchoOfWrite(int nth);
    // The next write of `block` lands in flash with one byte changed.
    void CorruptFlashOfBlock(uint8_t block);
    // The next `writes` writes of `block` land with one byte changed; -1: every write, so
    // its table entry differs in every table, the third of an upload included.
    void CorruptFlashOfBlock(uint8_t block, int writes);

    // Flash contents of blocks 0 .. blocks-1 (erased bytes are 0xFF).
    Bytes Flash(size_t blocks) const;
    // Block numbers in the order they were written.
    std::vector<int> Writes() const;
    int AnnouncedBlockCount() const;  // -1 before any 'Q'
    int TableRecalculations() const;
    bool ProgramStarted() const;

private:
    uint8_t BlockXor(size_t block) const;

    mutable std::mutex mutex_;
    Bytes flash_;
    std::vector<uint8_t> table_;
    std::vector<bool> written_;
    std::vector<int> writes_;
    std::set<int> echo_faults_;   // write indices
    std::map<int, int> flash_faults_;  // block number: writes left to spoil (-1 every one)
    int announced_ = -1;
    int recalculations_ = 0;
    bool started_ = false;
};

}  // namespace karvosim
