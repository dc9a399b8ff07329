/*
 * Answers bootloader commands from an in-memory flash image and keeps one XOR byte for each block
 * in a table beside it. Handle does this under the mutex and looks up the scripted faults at each
 * block write; the scripting and query methods take the same mutex, so another thread may call
 * them meanwhile. The echo comes from the bytes received and the table from the bytes stored, so a
 * byte spoiled in flash shows in the table but not in the echo.
 */
#include "boot_store.h"

#include <algorithm>

namespace karvosim {

namespace {
const Bytes kOk = {'O', 'K'};
}

FlashBlockStore::FlashBlockStore()
    : flash_(kSlots * kBlockSize, 0xFF), table_(kSlots, 0), written_(kSlots, false) {
    // An erased block is 128 bytes of 0xFF, an even number, so each entry comes to 0.
    for (size_t b = 0; b < kSlots; ++b) table_[b] = BlockXor(b);
}

// Takes no lock, because Handle calls it with mutex_ held and a std::mutex must not be locked
// twice by one thread. `block` must be below kSlots.
uint8_t FlashBlockStore::BlockXor(size_t block) const {
    uint8_t x = 0;
    for (size_t i = 0; i < kBlockSize; ++i) x ^= flash_[block * kBlockSize + i];
    return x;
}

BootAction FlashBlockStore::Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command) {
    case 'D': {  // block number, 128 data bytes
        if (args.size() != 1 + kBlockSize) return BootAction::NoReply;
        const size_t block = args[0];
        const int index = static_cast<int>(writes_.size());
        writes_.push_back(static_cast<int>(block));
        uint8_t echo = 0;
        for (size_t i = 0; i < kBlockSize; ++i) echo ^= args[1 + i];
        std::copy(args.begin() + 1, args.end(), flash_.begin() + static_cast<long>(block * kBlockSize));
        auto fault = flash_faults_.find(static_cast<int>(block));
        if (fault != flash_faults_.end()) {
            flash_[block * kBlockSize + 17] ^= 0x24;
            // A count of 2 spoils two writes and is then erased; -1 is not counted down, so it
            // lasts until the entry is replaced or set to 0.
            if (fault->second > 0 && --fault->second == 0) flash_faults_.erase(fault);
        }
        written_[block] = true;
        table_[block] = BlockXor(block);
        if (echo_faults_.erase(index) != 0) echo ^= 0x81;
        payload = {echo};
        return BootAction::Reply;
    }
    case 'F':
        for (size_t b = 0; b < kSlots; ++b) table_[b] = BlockXor(b);
        ++recalculations_;
        payload = kOk;
        return BootAction::Reply;
    case 'C': {
        // As many entries as announced, else up to the highest block written.
        size_t n = 0;
        if (announced_ >= 0) {
            n = static_cast<size_t>(announced_);
        } else {
            for (size_t b = 0; b < kSlots; ++b)
                if (written_[b]) n = b + 1;
        }
        // An announced 255 gives 251 entries. With nothing announced and only block 4 written, n
        // is 5 and blocks 0 to 3 are included.
        n = std::min(n, kMaxTableEntries);
        payload.assign(table_.begin(), table_.begin() + static_cast<long>(n));
        return BootAction::Reply;
    }
    case 'Q':
        if (args.size() != 1) return BootAction::NoReply;
        announced_ = args[0];
        payload = kOk;
        return BootAction::Reply;
    case 'N':
        payload = kOk;
        started_ = true;
        device.program_present = true;
        return BootAction::ReplyThenRunProgram;
    default:
        return BootAction::NoReply;
    }
}

void FlashBlockStore::CorruptEchoOfWrite(int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After three writes, nth 0 stores index 3, which the next 'D' takes as its own.
    echo_faults_.insert(static_cast<int>(writes_.size()) + nth);
}

void FlashBlockStore::CorruptFlashOfBlock(uint8_t block) { CorruptFlashOfBlock(block, 1); }

void FlashBlockStore::CorruptFlashOfBlock(uint8_t block, int writes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writes == 0) flash_faults_.erase(block);
    else flash_faults_[block] = writes;
}

Bytes FlashBlockStore::Flash(size_t blocks) const {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks = std::min(blocks, kSlots);
    return Bytes(flash_.begin(), flash_.begin() + static_cast<long>(blocks * kBlockSize));
}

std::vector<int> FlashBlockStore::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

int FlashBlockStore::AnnouncedBlockCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_;
}

int FlashBlockStore::TableRecalculations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recalculations_;
}

bool FlashBlockStore::ProgramStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

}  // namespace karvosim
