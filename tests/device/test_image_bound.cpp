// The longest image file the image check can accept (the bound of an image download):
// 251 blocks with a final partial block of zero bytes, which the unit's check drops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "image.h"
#include "imagebuild.h"
#include "karvo.h"

namespace {

// Thirty-two bytes in hex. The images are built with it and the test exports it under
// VOKA_IMAGE_SECRET, so both sides must use this one constant.
const char* const kSecretHex = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";

// The generated part fills whole 128-byte blocks and the zero bytes come after it.
// ImageWith("KARVO", 251, 127) therefore carries 251 * 128 + 127 = 32255 program bytes, 252 blocks
// before the tail is dropped.
voka_test::Bytes ImageWith(const std::string& name, size_t full_blocks, size_t zero_tail) {
    voka_test::ImageOptions o;
    o.fields.device_name = name;
    o.program = voka_test::GenerateProgram(full_blocks * 128, 5);
    o.program.insert(o.program.end(), zero_tail, 0);
    voka_test::HexToBytes(kSecretHex, o.secret);
    return voka_test::BuildImage(o);
}

// The check's verdict on `file`: empty when accepted, else its error code.
std::string Verdict(const voka_test::Bytes& file, bool adapter, int& blocks) {
    Karvo k;
    k.SetDeviceID(DeviceID_Karvo);
    std::stringstream s;
    s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // `blocks` is written only after a successful load, so the caller's start value stays when
    // loading fails.
    if (k.LoadBootData(s) != 0) return "not loaded";
    std::string error;
    const bool ok = adapter ? k.DecryptProgrammerData(error) : k.DecryptData(error);
    blocks = k.GetBootDataCount();
    return ok ? std::string() : error;
}

}  // namespace

TEST(ImageBound, TheLongestAcceptedFileIsTheBoundAndOneCipherBlockMoreIsRefused) {
    setenv("VOKA_IMAGE_SECRET", kSecretHex, 1);
    struct Case {
        const char* name;
        const char* device_name;
        bool adapter;
        size_t full_blocks, zero_tail;
        size_t length;         // the file's length
        const char* verdict;   // "" accepted
        int blocks;            // when accepted
    };
    const size_t bound = voka::image::kMaxFileLength;
    // Lengths grow in cipher steps of 16 bytes: tails of 0 and 1 give the same file length, 127
    // gives 112 more and 128 another 16.
    const Case cases[] = {
        {"251 blocks and a 127-byte zero tail", "KARVO", false, 251, 127, bound, "", 251},
        {"one byte more of zero tail makes 252 blocks", "KARVO", false, 251, 128, bound + 16, "ERROR [D9]", 0},
        {"the adapter keeps a zero tail: 251 full blocks are its longest", "USBDROMO", true, 251, 0,
         bound - 112, "", 251},
        {"and a zero tail after them is one block too many", "USBDROMO", true, 251, 1, bound - 112, "ERROR [D9]",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const voka_test::Bytes file = ImageWith(c.device_name, c.full_blocks, c.zero_tail);
        EXPECT_EQ(file.size(), c.length);
        int blocks = -1;
        EXPECT_EQ(Verdict(file, c.adapter, blocks), c.verdict);
        // A refused file's block count is not compared; its 0 in the table is filler.
        if (*c.verdict == '\0') {
            EXPECT_EQ(blocks, c.blocks);
        }
    }
    // The loop uses only EXPECT checks, so a failed case still reaches this line and later tests
    // do not inherit the setting.
    unsetenv("VOKA_IMAGE_SECRET");
}
