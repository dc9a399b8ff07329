// Firmware image check and deciphering: the outcome table, block cutting, the state an
// accepted or refused image leaves, the key derivation and the cipher wrapper.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "crypto.h"
#include "helpers.h"
#include "image.h"
#include "imagebuild.h"
#include "karvo.h"

using voka_test::Bytes;
using voka_test::ImageFault;
using voka_test::ImageOptions;

namespace {

// 64 hex digits for the 32 bytes 00 to 1f. The fixture puts this text in the environment for the
// code under test, while Secret() decodes it for the image builder, so both sides start from the
// same secret.
const char* const kSecretHex = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";

Bytes Secret() {
    Bytes s;
    voka_test::HexToBytes(kSecretHex, s);
    return s;
}

Bytes Program(size_t n, uint32_t seed = 7) { return voka_test::GenerateProgram(n, seed); }

ImageOptions Options(const std::string& name, Bytes program) {
    ImageOptions o;
    o.fields.device_name = name;
    o.program = std::move(program);
    o.secret = Secret();
    return o;
}

Bytes Image(const std::string& name, Bytes program, ImageFault fault = ImageFault::None) {
    ImageOptions o = Options(name, std::move(program));
    o.fault = fault;
    return voka_test::BuildImage(o);
}

// An image whose body deciphers (under the test secret) to exactly `plain`.
Bytes ImageOfPlain(const Bytes& plain) {
    // Only the secret and the default iv of these options are used; BuildImage is bypassed so that
    // no header is put in front of `plain`. The same iv goes into the key derivation, the cipher
    // and the wrapper, since the check has to arrive at the same key.
    ImageOptions o = Options("", {});
    uint8_t key[32];
    voka_test::DeriveImageKey(o.secret, o.iv.data(), key);
    return voka_test::WrapImage(1, o.iv.data(), voka_test::Encipher(plain, key, o.iv.data(), true));
}

// WithTail(251, Bytes(5, 0)) is 32128 + 5 = 32133 bytes: 251 whole blocks and five bytes of one
// more.
Bytes WithTail(size_t full_blocks, Bytes tail) {
    Bytes p = Program(full_blocks * 128);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

// Recomputes a block's checksum apart from the code under test. It starts at zero, so an all-zero
// block gives 0; the bytes 01 02 03 also give 0, because 01 ^ 02 = 03.
unsigned char Xor(const unsigned char* p, size_t n) {
    unsigned char x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// gtest builds a new fixture for each test, so `karvo` starts fresh. The secret lives in the
// process environment, which the tests share; TearDown removes it even when a test has replaced
// it.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("VOKA_IMAGE_SECRET", kSecretHex, 1); }
    void TearDown() override { unsetenv("VOKA_IMAGE_SECRET"); }

    // The bytes are written with an explicit length because an image can contain zero bytes. A
    // failed ASSERT in here leaves only Load, and the calling test goes on.
    void Load(const Bytes& file) {
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ASSERT_EQ(karvo.LoadBootData(s), 0);
    }
    // Both checks work on the bytes that Load left in `karvo`. DecryptData wants the name of the
    // connected device, while DecryptProgrammerData wants USBDROMO and passes even with no device
    // set.
    bool Check(bool programmer, std::string& error) {
        return programmer ? karvo.DecryptProgrammerData(error) : karvo.DecryptData(error);
    }

    Karvo karvo;
};

// One row of the outcome table. `make` is a function, so the image is built when its row runs.
// `secret_env` affects the check alone; the image is built with the secret in its own
// ImageOptions, which lets a row make the two differ.
struct ImageCase {
    const char* name;
    DeviceID device;
    bool programmer;
    std::function<Bytes()> make;
    const char* expected_error;  // nullptr: accepted
    int blocks;                  // when accepted
    const char* secret_env = kSecretHex;  // nullptr: unset
};

ImageCase Ok(const char* n, DeviceID d, bool p, std::function<Bytes()> f, int blocks,
             const char* secret = kSecretHex) {
    return {n, d, p, std::move(f), nullptr, blocks, secret};
}
ImageCase Err(const char* n, DeviceID d, bool p, std::function<Bytes()> f, const char* e,
              const char* secret = kSecretHex) {
    return {n, d, p, std::move(f), e, 0, secret};
}

const DeviceID kUnit = DeviceID_Karvo;
const DeviceID kCard = DeviceID_ProgrammingCard;

}  // namespace

// Refusals fall into stages: D2 for a file that is too short or has a wrong trailer, D3 for the
// format byte, D4 for the secret, D7 for a body that does not decipher to at least a header, D8
// for the device name and D9 for a block count outside 1 to 251. Rows with two defects pin the
// order: trailer before format, format before secret, name before size. A block holds 128 bytes,
// so 3 * 128 + 50 = 434 program bytes make 4 blocks.
TEST_F(ImageTest, OutcomeTable) {
    const std::vector<ImageCase> cases = {
        Ok("unit image", kUnit, false, [] { return Image("KARVO", Program(3 * 128 + 50)); }, 4),
        Ok("card image", kCard, false, [] { return Image("PROGCARD", Program(2 * 128)); }, 2),
        Ok("adapter image", kUnit, true, [] { return Image("USBDROMO", Program(128 + 1)); }, 2),
        Ok("adapter image, no device behind", DeviceID_None, true,
           [] { return Image("USBDROMO", Program(128)); }, 1),
        Ok("251 blocks", kUnit, false, [] { return Image("KARVO", Program(251 * 128)); }, 251),
        Ok("251 blocks and a zero tail (unit drops it)", kUnit, false,
           [] { return Image("KARVO", WithTail(251, Bytes(5, 0))); }, 251),
        Ok("long secret", kUnit, false,
           [] {
               // The builder gets 40 raw bytes while the setting spells them in hex with mixed
               // letter case, so this row covers both a secret longer than 32 bytes and both cases
               // of hex digits.
               ImageOptions o = Options("KARVO", Program(100));
               o.secret = Bytes(40, 0x5C);
               return voka_test::BuildImage(o);
           },
           1, "5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C"),

        Err("empty file", kUnit, false, [] { return Bytes(); }, "ERROR [D2]"),
        Err("48 bytes", kUnit, false, [] { return Bytes(48, 1); }, "ERROR [D2]"),
        Err("wrong trailer", kUnit, false,
            [] { return Image("KARVO", Program(300), ImageFault::WrongTrailer); }, "ERROR [D2]"),
        Err("truncated by one byte", kUnit, false,
            [] {
                Bytes b = Image("KARVO", Program(300));
                b.pop_back();
                return b;
            },
            "ERROR [D2]"),
        Err("wrong trailer wins over wrong format", kUnit, false,
            [] {
                // The wrong format byte alone would give D3. Flipping a bit of the last byte
                // changes it whatever its value, so the trailer fails as well and D2 must win.
                Bytes b = Image("KARVO", Program(300), ImageFault::WrongFormat);
                b.back() ^= 1;
                return b;
            },
            "ERROR [D2]"),
        Err("wrong format byte", kUnit, false,
            [] { return Image("KARVO", Program(300), ImageFault::WrongFormat); }, "ERROR [D3]"),
        Err("wrong format wins over missing secret", kUnit, false,
            [] { return Image("KARVO", Program(300), ImageFault::WrongFormat); }, "ERROR [D3]",
            nullptr),
        Err("secret missing", kUnit, false, [] { return Image("KARVO", Program(300)); }, "ERROR [D4]",
            nullptr),
        Err("secret not hex", kUnit, false, [] { return Image("KARVO", Program(300)); }, "ERROR [D4]",
            "zz0102030405060708090a0b0c0d0e0f"),
        Err("secret of 15 bytes", kUnit, false, [] { return Image("KARVO", Program(300)); },
            "ERROR [D4]", "000102030405060708090a0b0c0d0e"),
        Err("secret of odd length", kUnit, false, [] { return Image("KARVO", Program(300)); },
            "ERROR [D4]", "000102030405060708090a0b0c0d0e0f1"),
        Err("empty body (49 bytes)", kUnit, false,
            [] { return voka_test::WrapImage(1, Options("", {}).iv.data(), {}); }, "ERROR [D7]"),
        Err("body not a multiple of 16", kUnit, false,
            [] { return voka_test::WrapImage(1, Options("", {}).iv.data(), Bytes(33, 0x11)); },
            "ERROR [D7]"),
        Err("bad padding", kUnit, false,
            [] { return Image("KARVO", Program(300), ImageFault::BadPadding); }, "ERROR [D7]"),
        Err("plain text shorter than the header", kUnit, false,
            [] { return ImageOfPlain(Bytes(31, 'K')); }, "ERROR [D7]"),
        Err("image made with another secret", kUnit, false,
            [] {
                // The trailer is checked without the secret, so it passes here. The mismatch
                // appears only when the body is deciphered, hence D7; D4 is kept for a secret that
                // cannot be used at all.
                ImageOptions o = Options("KARVO", Program(300));
                o.secret = Bytes(32, 0xEE);
                return voka_test::BuildImage(o);
            },
            "ERROR [D7]"),
        Err("card image while the unit is connected", kUnit, false,
            [] { return Image("PROGCARD", Program(300)); }, "ERROR [D8]"),
        Err("unit image while the card is connected", kCard, false,
            [] { return Image("KARVO", Program(300)); }, "ERROR [D8]"),
        Err("name differs in case", kUnit, false, [] { return Image("Karvo", Program(300)); },
            "ERROR [D8]"),
        Err("name with more characters", kUnit, false,
            [] { return Image("KARVO2", Program(300)); }, "ERROR [D8]"),
        Err("no device recognised, empty name", DeviceID_None, false,
            [] { return Image("", Program(300)); }, "ERROR [D8]"),
        Err("no device recognised, unit name", DeviceID_None, false,
            [] { return Image("KARVO", Program(300)); }, "ERROR [D8]"),
        Err("unit image to the adapter check", kUnit, true, [] { return Image("KARVO", Program(300)); },
            "ERROR [D8]"),
        Err("adapter image to the unit check", kUnit, false,
            [] { return Image("USBDROMO", Program(300)); }, "ERROR [D8]"),
        // An image without a block would leave the device without its program.
        Err("header only", kUnit, false, [] { return Image("KARVO", {}); }, "ERROR [D9]"),
        Err("header only, adapter", kUnit, true, [] { return Image("USBDROMO", {}); }, "ERROR [D9]"),
        Err("only a zero tail (unit drops it)", kUnit, false, [] { return Image("KARVO", Bytes(5, 0)); },
            "ERROR [D9]"),
        Ok("only a zero tail (adapter keeps it)", kUnit, true, [] { return Image("USBDROMO", Bytes(5, 0)); }, 1),
        Err("252 blocks", kUnit, false, [] { return Image("KARVO", Program(252 * 128)); },
            "ERROR [D9]"),
        Err("251 blocks and a zero tail (adapter keeps it)", kUnit, true,
            [] { return Image("USBDROMO", WithTail(251, Bytes(5, 0))); }, "ERROR [D9]"),
        Err("too large and for another device", kUnit, false,
            [] { return Image("PROGCARD", Program(300 * 128)); }, "ERROR [D8]"),
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secret_env)
            setenv("VOKA_IMAGE_SECRET", c.secret_env, 1);
        else
            unsetenv("VOKA_IMAGE_SECRET");

        // A new Karvo for each row means that a refused row must end with no blocks, and that none
        // can be left over from the row before.
        Karvo k;
        k.SetDeviceID(c.device);
        // Queued numbers from an earlier upload; only an accepted image drops them.
        k.reupload_blocks = {1, 200};
        Bytes file = c.make();
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ASSERT_EQ(k.LoadBootData(s), 0);
        ASSERT_EQ(k.program_data_length, file.size());

        // The error text is written only on refusal; this marker shows whether an accepted image
        // touched it.
        std::string error = "unchanged";
        bool ok = c.programmer ? k.DecryptProgrammerData(error) : k.DecryptData(error);
        if (c.expected_error == nullptr) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "unchanged");
            EXPECT_EQ(k.GetBootDataCount(), c.blocks);
            EXPECT_EQ(k.boot_data.size(), static_cast<size_t>(c.blocks));
            EXPECT_TRUE(k.reupload_blocks.empty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.expected_error);
            EXPECT_EQ(k.GetBootDataCount(), 0);
            EXPECT_EQ(k.reupload_blocks.size(), 2u);
        }
        // Every outcome consumes the loaded image.
        EXPECT_TRUE(k.program_data.empty());
        EXPECT_EQ(k.program_data_length, 0u);
    }
}

// An image refused for want of a usable secret leaves one line on standard error per
// image, naming the setting and never its value; other refusals and accepted images
// leave none.
TEST_F(ImageTest, UnusableSecretIsNamedOnStandardErrorAtEachRefusedImage) {
    // An unset and an empty setting both count as missing, while content that is not hex or is
    // under 16 bytes counts as malformed. The error is D4 either way, so only this line tells the
    // two apart.
    const std::string missing = "Firmware image: setting VOKA_IMAGE_SECRET is missing; the image is refused\n";
    const std::string malformed =
        "Firmware image: setting VOKA_IMAGE_SECRET is malformed (hexadecimal, at least 16 bytes); the image is refused\n";
    struct Case {
        const char* name;
        const char* secret;  // nullptr: not set
        std::function<Bytes()> make;
        const char* expected_error;  // nullptr: accepted
        std::string line;
    } cases[] = {
        {"not set", nullptr, [] { return Image("KARVO", Program(300)); }, "ERROR [D4]", missing},
        {"empty", "", [] { return Image("KARVO", Program(300)); }, "ERROR [D4]", missing},
        {"not hexadecimal", "zz9657264768954205613w5e5v5y9r0vkxfuotgstc", [] { return Image("KARVO", Program(300)); },
         "ERROR [D4]", malformed},
        {"15 bytes", "000102030405060708090a0b0c0d0e", [] { return Image("KARVO", Program(300)); }, "ERROR [D4]",
         malformed},
        {"refused before the secret is needed", nullptr,
         [] { return Image("KARVO", Program(300), ImageFault::WrongFormat); }, "ERROR [D3]", ""},
        {"usable secret, image of another device", kSecretHex, [] { return Image("PROGCARD", Program(300)); },
         "ERROR [D8]", ""},
        {"usable secret, accepted", kSecretHex, [] { return Image("KARVO", Program(300)); }, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secret)
            setenv("VOKA_IMAGE_SECRET", c.secret, 1);
        else
            unsetenv("VOKA_IMAGE_SECRET");
        testing::internal::CaptureStderr();
        // Two images per row, each with a new Karvo, show that the line comes once per refused
        // image and not once per process. The expected text is therefore line + line, which stays
        // empty for rows that expect no output.
        for (int image = 0; image < 2; ++image) {
            Karvo k;
            k.SetDeviceID(kUnit);
            Bytes file = c.make();
            std::stringstream s;
            s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            ASSERT_EQ(k.LoadBootData(s), 0);
            std::string error;
            const bool ok = k.DecryptData(error);
            EXPECT_EQ(ok, c.expected_error == nullptr);
            if (c.expected_error) {
                EXPECT_EQ(error, c.expected_error);
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line + c.line) << "one line per refused image";
        // Searching for an empty string succeeds at position 0, so a row with an empty setting
        // would fail below, and a null pointer cannot be searched for at all.
        if (c.secret && c.secret[0] != '\0') {
            EXPECT_EQ(err.find(c.secret), std::string::npos) << "the value shows";
        }
    }
}

// A partial last block holding only zeros is dropped by the unit check and kept by the adapter
// check; a full block of zeros stays. With 2 * 128 + 5 = 261 bytes the unit gets 2 blocks and the
// adapter 3, but a single 7E among the five tail bytes gives the unit its third block too.
TEST_F(ImageTest, BlocksCarryTheProgramBytesAndTheirChecksums) {
    struct Case {
        const char* name;
        Bytes program;
        bool programmer;
        size_t blocks;
    };
    const Case cases[] = {
        {"exact multiple", Program(3 * 128), false, 3},
        {"an all-zero full block is kept", WithTail(1, Bytes(128, 0)), false, 2},
        {"short zero tail, unit drops it", WithTail(2, Bytes(5, 0)), false, 2},
        {"short zero tail, adapter keeps it", WithTail(2, Bytes(5, 0)), true, 3},
        {"short non-zero tail", WithTail(2, {0, 0, 0x7E, 0, 0}), false, 3},
        {"short non-zero tail, adapter", WithTail(2, {0x01, 0x02, 0x03}), true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        karvo.SetDeviceID(DeviceID_Karvo);
        // The name has to suit the chosen check, or the image is refused with D8. One `karvo`
        // serves all rows, so accepted blocks must replace the earlier ones: the first row leaves
        // 3, the second must end with 2.
        Load(Image(c.programmer ? "USBDROMO" : "KARVO", c.program));
        std::string error;
        ASSERT_TRUE(Check(c.programmer, error)) << error;
        ASSERT_EQ(karvo.boot_data.size(), c.blocks);
        ASSERT_EQ(karvo.GetBlocksLength(), c.blocks);
        for (size_t k = 0; k < c.blocks; ++k) {
            // Starts as zeros because a short block is expected to be zero-filled. For the tail 01
            // 02 03, k = 2 copies program bytes 256 to 258 and leaves the other 125 at zero; the
            // checksum covers all 128.
            Bytes expected(128, 0);
            for (size_t i = 0; i < 128 && k * 128 + i < c.program.size(); ++i)
                expected[i] = c.program[k * 128 + i];
            const BootData& b = karvo.boot_data[k];
            EXPECT_EQ(Bytes(b.data, b.data + 128), expected) << "block " << k;
            EXPECT_EQ(b.lrc, Xor(expected.data(), 128)) << "block " << k;
        }
    }
}

// No device is set, since the adapter check does not need one. The five zero bytes are program
// bytes 128 to 132 and so land in the block with index 1.
TEST_F(ImageTest, ZeroTailOfTheAdapterIsAnAllZeroBlockWithChecksumZero) {
    Load(Image("USBDROMO", WithTail(1, Bytes(5, 0))));
    std::string error;
    ASSERT_TRUE(karvo.DecryptProgrammerData(error));
    ASSERT_EQ(karvo.boot_data.size(), 2u);
    EXPECT_EQ(Bytes(karvo.boot_data[1].data, karvo.boot_data[1].data + 128), Bytes(128, 0));
    EXPECT_EQ(karvo.boot_data[1].lrc, 0);
}

// A refused image must leave the blocks of the last accepted one in place, so new blocks may
// replace them only once the whole check has succeeded. The loaded bytes are different: a check
// uses them up whatever its result, and the next one needs LoadBootData first.
TEST_F(ImageTest, FailedCheckKeepsTheEarlierBlocksAndNeedsANewLoad) {
    karvo.SetDeviceID(DeviceID_Karvo);
    Bytes program = Program(2 * 128 + 9);
    Bytes good = Image("KARVO", program);
    Load(good);
    std::string error;
    ASSERT_TRUE(karvo.DecryptData(error));
    const std::vector<BootData> before = karvo.boot_data;
    ASSERT_EQ(before.size(), 3u);

    // These fail at four different stages: trailer, padding, device name and block count. The last
    // gets furthest, with a good header but 260 blocks against the limit of 251, and must still
    // leave none of its blocks behind.
    const Bytes refused[] = {
        Image("KARVO", Program(300), ImageFault::WrongTrailer),
        Image("KARVO", Program(300), ImageFault::BadPadding),
        Image("PROGCARD", Program(300)),
        Image("KARVO", Program(260 * 128)),
    };
    for (const auto& file : refused) {
        Load(file);
        EXPECT_FALSE(karvo.DecryptData(error));
        ASSERT_EQ(karvo.GetBootDataCount(), 3);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Bytes(karvo.boot_data[k].data, karvo.boot_data[k].data + 128),
                      Bytes(before[k].data, before[k].data + 128));
            EXPECT_EQ(karvo.boot_data[k].lrc, before[k].lrc);
        }
    }

    // The good image was consumed by its own check: checking again without a load fails.
    Load(good);
    ASSERT_TRUE(karvo.DecryptData(error));
    // Cleared so that D2 has to come from this call. With the loaded bytes gone, the outcome is
    // the same as for an empty file.
    error.clear();
    EXPECT_FALSE(karvo.DecryptData(error));
    EXPECT_EQ(error, "ERROR [D2]");
    EXPECT_EQ(karvo.GetBootDataCount(), 3);
}

// The header fields are decoded and printed before the device name leads to a refusal, so the
// trace still shows what the refused image was made for. The adapter check decodes the name too
// but prints nothing.
TEST_F(ImageTest, HeaderIsDecodedAndTracedByTheUnitCheckOnly) {
    ImageOptions o = Options("PROGCARD", Program(10));
    o.fields.pcb_version = "B07";        // fills its 3 bytes, no NUL
    o.fields.software_version = "K";
    o.fields.software_number = "2";
    o.fields.serial_number = "SN12345678";
    karvo.SetDeviceID(DeviceID_Karvo);  // wrong device: header still decoded
    Load(voka_test::BuildImage(o));
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(karvo.DecryptData(error));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "ERROR [D8]");
    EXPECT_EQ(karvo.decoded_device_name, "PROGCARD");
    EXPECT_EQ(karvo.decoded_device_pcb_version, "B07");
    EXPECT_EQ(karvo.decoded_software_version, "K");
    EXPECT_EQ(karvo.decoded_software_number, "2");
    EXPECT_EQ(karvo.decoded_serial_number, "SN12345678");
    EXPECT_EQ(out,
              "decoded_device_name = PROGCARD\n"
              "decoded_device_pcb_version = B07\n"
              "decoded_software_version = K\n"
              "decoded_software_number = 2\n"
              "decoded_serial_number = SN12345678\n");

    o.fields.device_name = "USBDROMO";
    Load(voka_test::BuildImage(o));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(karvo.DecryptProgrammerData(error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(karvo.decoded_device_name, "USBDROMO");
}

// The load takes the stream's whole buffer, not just what is left to read: with one character
// already read, all six bytes are still copied. Afterwards the stream is empty and has no error
// flags, so it can be filled again.
TEST_F(ImageTest, LoadBootDataCopiesTheWholeStreamAndEmptiesIt) {
    std::stringstream s;
    s << "abcdef";
    char c;
    s >> c;  // the read position does not matter
    ASSERT_EQ(karvo.LoadBootData(s), 0);
    EXPECT_EQ(karvo.program_data_length, 6u);
    EXPECT_EQ(std::string(karvo.program_data.begin(), karvo.program_data.end()), "abcdef");
    EXPECT_EQ(s.str(), "");
    EXPECT_TRUE(s.good());

    // Reading the word runs into the end and sets eofbit without failbit. Such a stream still
    // loads, unlike the one with failbit below.
    std::stringstream read_to_end("xyz");
    std::string word;
    read_to_end >> word;  // end of stream reached, not failed
    ASSERT_TRUE(read_to_end.eof());
    ASSERT_EQ(karvo.LoadBootData(read_to_end), 0);
    EXPECT_EQ(std::string(karvo.program_data.begin(), karvo.program_data.end()), "xyz");

    // An empty stream loads with result 0; its refusal comes later, as D2 from the check.
    std::stringstream empty;
    ASSERT_EQ(karvo.LoadBootData(empty), 0);
    EXPECT_EQ(karvo.program_data_length, 0u);

    std::stringstream failed;
    failed << "xyz";
    failed.setstate(std::ios::failbit);
    EXPECT_NE(karvo.LoadBootData(failed), 0);
    EXPECT_EQ(karvo.program_data_length, 0u);
    EXPECT_TRUE(karvo.program_data.empty());
}

TEST_F(ImageTest, ProgramFilePath) {
    EXPECT_EQ(karvo.GetPathToProgramFile(), "");
    karvo.SetPathToProgramFile("/tmp/KARVO_1.9.bin");
    EXPECT_EQ(karvo.GetPathToProgramFile(), "/tmp/KARVO_1.9.bin");
}

TEST(ImageKey, DerivationMatchesAnIndependentComputation) {
    // SHA-256(HMAC-SHA256(secret 00..1f, iv)[0..15]), computed with another tool.
    const Bytes expected = [] {
        Bytes b;
        voka_test::HexToBytes("226c7efe20efe41e4420a73f706b2c568ef86ac40cad337cbf68616c0e01df14", b);
        return b;
    }();
    // The default iv of ImageOptions is an input of the expected value, so changing that default
    // invalidates the constant above. The HMAC gives 32 bytes, of which the first 16 are hashed
    // into the 32-byte key.
    ImageOptions o;
    const Bytes secret = Secret();
    unsigned char key[32] = {};
    ASSERT_TRUE(voka::image::DeriveKey(secret.data(), secret.size(), o.iv.data(), key));
    EXPECT_EQ(Bytes(key, key + 32), expected);
    // The image builder has its own derivation. Comparing both with a constant, and not just with
    // each other, catches a mistake that they share.
    unsigned char tool_key[32] = {};
    ASSERT_TRUE(voka_test::DeriveImageKey(secret, o.iv.data(), tool_key));
    EXPECT_EQ(Bytes(tool_key, tool_key + 32), expected);
}

TEST(ImageKey, SecretNeverReachesTheTrace) {
    // There is no fixture here, so the test sets the variable itself and has to unset it again for
    // the tests that follow.
    setenv("VOKA_IMAGE_SECRET", kSecretHex, 1);
    Karvo k;
    k.SetDeviceID(DeviceID_Karvo);
    Bytes file = Image("KARVO", Program(200));
    std::stringstream s;
    s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    k.LoadBootData(s);
    std::string error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(k.DecryptData(error));
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    unsetenv("VOKA_IMAGE_SECRET");

    // Neither the secret, nor the key source, nor the key, in hex of either case or raw.
    const Bytes secret = Secret();
    const ImageOptions o;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_length = 0;
    ASSERT_NE(HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), o.iv.data(), 16, mac,
                   &mac_length),
              nullptr);
    unsigned char key[32];
    ASSERT_TRUE(voka_test::DeriveImageKey(secret, o.iv.data(), key));
    const Bytes secrets[] = {secret, Bytes(mac, mac + 16), Bytes(key, key + 32)};
    for (const Bytes& b : secrets) {
        // The first four bytes are enough to search for, as a dump of the whole value in one of
        // these forms contains them. For the secret that means 00-01-02-03 or 00010203. The raw
        // form has a zero byte in it, which std::string and find() treat like any other.
        const std::string upper = ByteArrayToHexStdString(b.data(), 4);  // "AB-CD-.."
        std::string hex;
        for (unsigned char x : Bytes(b.begin(), b.begin() + 4)) hex += ByteToHexStdString(x);
        std::string lower = hex;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& needle :
             {hex, lower, upper, std::string(b.begin(), b.begin() + 4)}) {
            EXPECT_EQ(out.find(needle), std::string::npos) << needle;
        }
    }
}

TEST(CryptoTest, KeyAndIvLengths) {
    Crypto c;
    // setAESKey returns 0 for 32 bytes and otherwise the length it was given. The lengths 0 and
    // 2^32 give -1 instead, because 0 would read as success and 2^32 cut down to a 32-bit int is 0
    // as well. That length also goes far beyond this buffer, so it must be refused before the key
    // is read. setAESIv gives -1 for each wrong length tried.
    unsigned char buf[64] = {};
    const struct {
        unsigned long length;
        int result;
    } keys[] = {{32, 0}, {31, 31}, {33, 33}, {16, 16}, {0, -1}, {1ul << 32, -1}};
    for (const auto& k : keys) EXPECT_EQ(c.setAESKey(buf, k.length), k.result) << k.length;
    const struct {
        unsigned long length;
        int result;
    } ivs[] = {{16, 0}, {15, -1}, {17, -1}, {0, -1}};
    for (const auto& v : ivs) EXPECT_EQ(c.setAESIv(buf, v.length), v.result) << v.length;
}

TEST(CryptoTest, DeciphersWhatWasEnciphered) {
    unsigned char key[32], iv[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0xF0 - i);
    Crypto c;
    // The lengths lie around the 16-byte cipher block. Padding adds at least one byte, so 15 bytes
    // become 16, 16 become 32, and even the empty text has a body of 16 bytes to decipher.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(n);
        Bytes plain = voka_test::GenerateProgram(n, 3);
        Bytes body = voka_test::Encipher(plain, key, iv, true);
        ASSERT_EQ(c.setAESKey(key, 32), 0);
        ASSERT_EQ(c.setAESIv(iv, 16), 0);
        // aesDecrypt allocates the result and hands it over through `out`; the caller frees it
        // with delete[]. For n = 0 the pointer is still not null and the returned length is 0.
        unsigned char* out = nullptr;
        int m = c.aesDecrypt(body.data(), body.size(), &out);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(m, static_cast<int>(n));
        EXPECT_EQ(Bytes(out, out + m), plain);
        delete[] out;
    }
    // Bodies the cipher refuses: empty, not whole blocks, wrong key (bad padding).
    Bytes body = voka_test::Encipher(Bytes(40, 1), key, iv, true);
    // The 40 bytes above are padded to 48, so dropping one leaves 47, which is not a multiple of
    // 16. This key starts with 9 where `key` starts with 1, and the wrong key shows up as bad
    // padding.
    unsigned char other_key[32] = {9};
    struct {
        Bytes data;
        unsigned char* key;
    } bad[] = {{Bytes(), key}, {Bytes(body.begin(), body.end() - 1), key}, {body, other_key}};
    for (auto& b : bad) {
        ASSERT_EQ(c.setAESKey(b.key, 32), 0);
        ASSERT_EQ(c.setAESIv(iv, 16), 0);
        // Starts as null so that the delete[] below is valid even if the failed call allocated
        // nothing; deleting a null pointer does nothing.
        unsigned char* out = nullptr;
        EXPECT_EQ(c.aesDecrypt(b.data.data(), b.data.size(), &out), -1);
        delete[] out;
    }
}
