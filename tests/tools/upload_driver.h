// Block-level upload as the firmware upload drives it: every block with its echo check,
// then the device's checksum table until it matches, re-uploading the blocks it names.
#pragma once

#include <string>
#include <vector>

#include "karvo.h"

struct BlockUploadResult {
    bool ok = false;
    std::string failure;
    int echo_resends = 0;
    int reuploads = 0;
    int table_reads = 0;
};

inline BlockUploadResult UploadBlocks(Karvo& k, bool announce_count, int max_tries = 5) {
    BlockUploadResult r;
    auto fail = [&r](const std::string& why) {
        r.failure = why;
        return r;
    };
    // Writes the block at the counter until its echo matches (bounded).
    auto write_block = [&](bool& written) {
        for (int i = 0; i < max_tries; ++i) {
            if (k.Command(K_Command_Write_Block) == 0 && k.Compare_Last_LRC()) {
                written = true;
                return;
            }
            ++r.echo_resends;
        }
        written = false;
    };

    if (announce_count && k.Command(K_Command_Leds_Enable) != 0) return fail("block count");
    k.SetBlockCounter(0);
    while (k.GetBlockCounter() < k.GetBlocksLength()) {
        bool written = false;
        write_block(written);
        if (!written) return fail("block " + std::to_string(k.GetBlockCounter()));
        k.SetBlockCounter(static_cast<unsigned char>(k.GetBlockCounter() + 1));
    }
    if (k.Command(K_Command_Recalculate_LRC_Table) != 0) return fail("recalculate");
    for (int pass = 0; pass < max_tries; ++pass) {
        ++r.table_reads;
        if (k.Command(K_Command_Get_LRC_Table) != 0) return fail("table");
        if (k.CheckLRCTable() == 0) {
            r.ok = true;
            return r;
        }
        for (int b; (b = k.GetReuploadBlock()) != -1;) {
            ++r.reuploads;
            k.SetBlockCounter(static_cast<unsigned char>(b));
            bool written = false;
            write_block(written);
            if (!written) return fail("re-upload of block " + std::to_string(b));
        }
    }
    return fail("table never matched");
}
