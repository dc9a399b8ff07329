// Builds firmware image files for tests and for testing by hand (voka-mkimage):
//   format byte | IV (16) | AES-256-CBC body (PKCS#7) | SHA-256 of all before it (32)
// The body deciphers to a 32-byte header and the program bytes. The key is
// SHA-256(first 16 bytes of HMAC-SHA256(secret, IV)).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace voka_test {

using Bytes = std::vector<uint8_t>;

struct ImageFields {
    std::string device_name = "KARVO";   // at most 10 bytes are kept
    std::string pcb_version = "A1";      // 3
    std::string software_version = "T";  // 1
    std::string software_number = "19";  // 3
    std::string serial_number = "0000000001";  // 10
};

enum class ImageFault {
    None,
    WrongTrailer,  // one trailer byte flipped
    WrongFormat,   // format byte 2, trailer over it still correct
    BadPadding,    // the last plain byte (the pad count) is 0
};

struct ImageOptions {
    ImageFields fields;
    Bytes program;
    Bytes secret;
    std::array<uint8_t, 16> iv{{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA,
                                0xCB, 0xDC, 0xED, 0xFE, 0x0F}};
    ImageFault fault = ImageFault::None;
};

// The 32-byte plain header.
Bytes BuildHeader(const ImageFields& fields);
// key = SHA-256(HMAC-SHA256(secret, iv)[0..15]). False when a digest fails.
bool DeriveImageKey(const Bytes& secret, const uint8_t* iv, uint8_t* key /* 32 bytes */);
// AES-256-CBC; `pad` false leaves the padding to the caller (length must be a multiple of 16).
Bytes Encipher(const Bytes& plain, const uint8_t* key, const uint8_t* iv, bool pad);
// format | iv | body | SHA-256 trailer.
Bytes WrapImage(uint8_t format, const uint8_t* iv, const Bytes& body);
// A whole image from header fields, program bytes and secret, with an optional fault.
Bytes BuildImage(const ImageOptions& options);
// Deterministic program bytes (never all zero in any 128-byte block).
Bytes GenerateProgram(size_t length, uint32_t seed = 1);
// Hex text to bytes; false on an odd length or a non-hex digit.
bool HexToBytes(const std::string& hex, Bytes& out);

}  // namespace voka_test
