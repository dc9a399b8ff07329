// Firmware image files: layout, key derivation, header decoding and the cutting of the
// program bytes into boot blocks. Karvo::DecryptData and Karvo::DecryptProgrammerData
// are thin wrappers around CheckImage.
//
// File:   format byte (1) | IV (16) | AES-256-CBC body, PKCS#7 padded | SHA-256 trailer (32)
// Plain:  32-byte header | program bytes, cut into 128-byte blocks
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "karvo.h"

class Crypto;

namespace voka {
namespace image {

constexpr unsigned char kFormat = 1;
constexpr size_t kIvOffset = 1;
constexpr size_t kIvLength = 16;
constexpr size_t kBodyOffset = kIvOffset + kIvLength;  // 17
constexpr size_t kTrailerLength = 32;
constexpr size_t kMinFileLength = kBodyOffset + kTrailerLength;  // 49
constexpr size_t kKeySourceLength = 16;
constexpr size_t kKeyLength = 32;
constexpr size_t kHeaderLength = 32;
constexpr size_t kBlockSize = 128;
// One checksum-table reply carries at most 251 entries, and block numbers are bytes. An
// image must hold between 1 and kMaxBlocks blocks.
constexpr size_t kMaxBlocks = 251;
constexpr size_t kCipherBlock = 16;  // AES block: the body is padded to a multiple of it
// The longest plain text whose program still gives kMaxBlocks blocks: a final partial
// block of zero bytes is dropped, not counted (CountBlocks).
constexpr size_t kMaxPlainLength = kHeaderLength + kMaxBlocks * kBlockSize + (kBlockSize - 1);
// The longest image file that can pass the check: PKCS#7 adds 1 to 16 bytes, so any
// longer body deciphers to at least kMaxBlocks + 1 full blocks and is refused.
constexpr size_t kMaxFileLength =
    kBodyOffset + (kMaxPlainLength / kCipherBlock + 1) * kCipherBlock + kTrailerLength;

// Header field positions and widths inside the 32-byte plain header.
constexpr size_t kNameOffset = 0, kNameLength = 10;
constexpr size_t kPcbOffset = 10, kPcbLength = 3;
constexpr size_t kSwVersionOffset = 13, kSwVersionLength = 1;
constexpr size_t kSwNumberOffset = 14, kSwNumberLength = 3;
constexpr size_t kSerialOffset = 17, kSerialLength = 10;

// key source = first 16 bytes of HMAC-SHA256(secret, iv); key = SHA-256(key source).
// The intermediate key source is wiped before returning. False when a digest fails.
bool DeriveKey(const unsigned char* secret, size_t secret_length, const unsigned char* iv,
               unsigned char* key /* kKeyLength bytes */);

}  // namespace image
}  // namespace voka

// The 32-byte plain header of an image; each text ends at its first NUL byte or at the
// end of its field.
struct BootImageHeader {
    std::string device_name;
    std::string pcb_version;
    std::string software_version;
    std::string software_number;
    std::string serial_number;
};

namespace voka {
namespace image {

// Decodes the 32-byte header.
BootImageHeader DecodeHeader(const unsigned char* header);

// Number of blocks that `length` program bytes give. A final partial block is counted
// when `keep_zero_tail` is set or when one of its bytes is not zero.
size_t CountBlocks(const unsigned char* program, size_t length, bool keep_zero_tail);
// The blocks themselves (data zero-padded, lrc = XOR of the 128 bytes).
std::vector<BootData> CutBlocks(const unsigned char* program, size_t length, bool keep_zero_tail);

struct CheckResult {
    std::string error;          // "ERROR [Dn]" when the check failed
    bool header_decoded = false;
    BootImageHeader header;     // valid when header_decoded
    std::vector<BootData> blocks;  // valid when the check succeeded
};

// Checks and deciphers one image file. `expected_name` null means no name is accepted.
// The secret is read from the settings when the key is needed.
bool CheckImage(const unsigned char* file, size_t length, const std::string* expected_name,
                bool keep_zero_tail, Crypto& crypto, CheckResult& result);

}  // namespace image
}  // namespace voka
