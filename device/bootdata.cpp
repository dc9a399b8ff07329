// Echoed block checksums, the device's checksum table and the re-upload queue, on the
// device object's own block list or on an upload's copy of it.
#include "karvo.h"

namespace {
// Entry i of the device's checksum table is payload byte i of the reply frame
// (start byte, length and command letter come first).
constexpr int kTablePayloadOffset = 3;
constexpr int kTableBufferSize = 256;

bool SameEcho(const std::vector<BootData>& blocks, int count, unsigned char counter, unsigned char echo) {
    if (counter >= count || counter >= blocks.size()) return false;
    return blocks[counter].lrc == echo;
}

int QueueDifferences(const std::vector<BootData>& blocks, int count, const unsigned char* table,
                     std::deque<unsigned char>& queue) {
    int differences = 0;
    if (count <= 0) return 0;
    for (int i = 0; i < count && i < static_cast<int>(blocks.size()); ++i) {
        // The image check keeps images within one table reply; a table position past
        // the buffer counts as a difference.
        int position = kTablePayloadOffset + i;
        bool same = position < kTableBufferSize && blocks[i].lrc == table[position];
        if (!same) {
            ++differences;
            queue.push_back(static_cast<unsigned char>(i));
        }
    }
    return differences;
}

int NextQueued(std::deque<unsigned char>& queue, int count) {
    while (!queue.empty()) {
        int block = queue.front();
        queue.pop_front();
        // A number left from a larger image names no block of this one.
        if (block < count) return block;
    }
    return -1;
}

}  // namespace

bool Karvo::Compare_Last_LRC() const { return SameEcho(boot_data, boot_data_length, block_counter, last_lrc); }

int Karvo::CheckLRCTable() { return QueueDifferences(boot_data, boot_data_length, lrc_table, reupload_blocks); }

int Karvo::GetReuploadBlock() { return NextQueued(reupload_blocks, boot_data_length); }

BootImage Karvo::TakeBootImage() const {
    BootImage image;
    image.boot_data = boot_data;
    image.boot_data_length = boot_data_length;
    return image;
}

bool Karvo::Compare_Last_LRC(const BootImage& image) const {
    return SameEcho(image.boot_data, image.boot_data_length, block_counter, last_lrc);
}

int Karvo::CheckLRCTable(BootImage& image) const {
    return QueueDifferences(image.boot_data, image.boot_data_length, lrc_table, image.reupload_blocks);
}

int Karvo::GetReuploadBlock(BootImage& image) { return NextQueued(image.reupload_blocks, image.boot_data_length); }
