// Echoed block checksums, the device's checksum table and the re-upload queue.
#include "karvo.h"

namespace {
// Entry i of the device's checksum table is payload byte i of the reply frame
// (start byte, length and command letter come first).
constexpr int kTablePayloadOffset = 3;
constexpr int kTableBufferSize = 256;
}  // namespace

bool Karvo::Compare_Last_LRC() const {
    if (block_counter >= boot_data_length || block_counter >= boot_data.size()) return false;
    return boot_data[block_counter].lrc == last_lrc;
}

int Karvo::CheckLRCTable() {
    int differences = 0;
    if (boot_data_length <= 0) return 0;
    for (int i = 0; i < boot_data_length && i < static_cast<int>(boot_data.size()); ++i) {
        // The image check keeps images within one table reply; a table position past
        // the buffer counts as a difference.
        int position = kTablePayloadOffset + i;
        bool same = position < kTableBufferSize && boot_data[i].lrc == lrc_table[position];
        if (!same) {
            ++differences;
            reupload_blocks.push_back(static_cast<unsigned char>(i));
        }
    }
    return differences;
}

int Karvo::GetReuploadBlock() {
    while (!reupload_blocks.empty()) {
        int block = reupload_blocks.front();
        reupload_blocks.pop_front();
        // A number left from a larger image names no block of this one.
        if (block < boot_data_length) return block;
    }
    return -1;
}
