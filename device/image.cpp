#include "image.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "crypto.h"
#include "karvo.h"
#include "settings.h"

namespace voka {
namespace image {

namespace {

const char* const kErrDigest = "ERROR [D1]";
const char* const kErrTrailer = "ERROR [D2]";
const char* const kErrFormat = "ERROR [D3]";
const char* const kErrKey = "ERROR [D4]";
const char* const kErrSetKey = "ERROR [D5]";
const char* const kErrSetIv = "ERROR [D6]";
const char* const kErrDecipher = "ERROR [D7]";
const char* const kErrDevice = "ERROR [D8]";
const char* const kErrBlockCount = "ERROR [D9]";

// Without a usable secret every image is refused with the same code the user sees; the
// line on standard error says which setting is at fault (never its value).
void ReportUnusableSecret() {
    std::fprintf(stderr, "Firmware image: setting VOKA_IMAGE_SECRET is %s; the image is refused\n",
                 voka::settings::ImageSecretFault());
}

std::string FieldText(const unsigned char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Wipes a byte vector before it goes away.
struct WipedBytes {
    std::vector<unsigned char> bytes;
    ~WipedBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

struct WipedArray32 {
    unsigned char bytes[kKeyLength] = {};
    ~WipedArray32() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Deciphered output owned with the deleter Crypto::aesDecrypt's contract asks for.
struct PlainBuffer {
    unsigned char* p = nullptr;
    ~PlainBuffer() { delete[] p; }
};

}  // namespace

bool DeriveKey(const unsigned char* secret, size_t secret_length, const unsigned char* iv,
               unsigned char* key) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_length = 0;
    bool ok = HMAC(EVP_sha256(), secret, static_cast<int>(secret_length), iv, kIvLength, mac,
                   &mac_length) != nullptr &&
              mac_length >= kKeySourceLength;
    if (ok) ok = SHA256(mac, kKeySourceLength, key) != nullptr;
    OPENSSL_cleanse(mac, sizeof mac);
    if (!ok) OPENSSL_cleanse(key, kKeyLength);
    return ok;
}

BootImageHeader DecodeHeader(const unsigned char* header) {
    BootImageHeader h;
    h.device_name = FieldText(header + kNameOffset, kNameLength);
    h.pcb_version = FieldText(header + kPcbOffset, kPcbLength);
    h.software_version = FieldText(header + kSwVersionOffset, kSwVersionLength);
    h.software_number = FieldText(header + kSwNumberOffset, kSwNumberLength);
    h.serial_number = FieldText(header + kSerialOffset, kSerialLength);
    return h;
}

static bool TailIsKept(const unsigned char* tail, size_t r, bool keep_zero_tail) {
    if (r == 0) return false;
    if (keep_zero_tail) return true;
    for (size_t i = 0; i < r; ++i)
        if (tail[i] != 0) return true;
    return false;
}

size_t CountBlocks(const unsigned char* program, size_t length, bool keep_zero_tail) {
    size_t n = length / kBlockSize;
    size_t r = length - n * kBlockSize;
    return n + (TailIsKept(program + n * kBlockSize, r, keep_zero_tail) ? 1 : 0);
}

std::vector<BootData> CutBlocks(const unsigned char* program, size_t length, bool keep_zero_tail) {
    const size_t count = CountBlocks(program, length, keep_zero_tail);
    std::vector<BootData> blocks(count);
    for (size_t k = 0; k < count; ++k) {
        size_t start = k * kBlockSize;
        size_t take = length - start < kBlockSize ? length - start : kBlockSize;
        std::memcpy(blocks[k].data, program + start, take);  // the rest stays zero
        blocks[k].lrc = GetLRC(blocks[k].data, static_cast<int>(kBlockSize));
    }
    return blocks;
}

bool CheckImage(const unsigned char* file, size_t length, const std::string* expected_name,
                bool keep_zero_tail, Crypto& crypto, CheckResult& result) {
    auto fail = [&result](const char* code) {
        result.error = code;
        return false;
    };

    // Without format byte, IV and trailer there is nothing to digest or compare.
    if (file == nullptr || length < kMinFileLength) return fail(kErrTrailer);

    // 1-2. Trailer: SHA-256 of everything before it.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const size_t signed_length = length - kTrailerLength;
    if (SHA256(file, signed_length, digest) == nullptr) return fail(kErrDigest);
    if (CRYPTO_memcmp(digest, file + signed_length, kTrailerLength) != 0) return fail(kErrTrailer);

    // 3. Format byte.
    if (file[0] != kFormat) return fail(kErrFormat);

    // 4. Key from the image secret and the IV.
    unsigned char iv[kIvLength];
    std::memcpy(iv, file + kIvOffset, kIvLength);
    WipedArray32 key;
    {
        WipedBytes secret;
        if (!voka::settings::ImageSecret(secret.bytes) || secret.bytes.empty()) {
            ReportUnusableSecret();
            return fail(kErrKey);
        }
        if (!DeriveKey(secret.bytes.data(), secret.bytes.size(), iv, key.bytes))
            return fail(kErrKey);
    }

    // 5-6. Cipher set-up.
    if (crypto.setAESKey(key.bytes, kKeyLength) != 0) {
        crypto.clear();
        return fail(kErrSetKey);
    }
    if (crypto.setAESIv(iv, kIvLength) != 0) {
        crypto.clear();
        return fail(kErrSetIv);
    }

    // 7. Decipher the body.
    const size_t body_length = length - kMinFileLength;
    std::vector<unsigned char> body(file + kBodyOffset, file + kBodyOffset + body_length);
    PlainBuffer plain;
    int m = crypto.aesDecrypt(body.data(), body.size(), &plain.p);
    crypto.clear();
    if (m < 0) return fail(kErrDecipher);
    // A plain text without a complete header is as unusable as a bad padding.
    if (static_cast<size_t>(m) < kHeaderLength) return fail(kErrDecipher);

    // 8. Header.
    result.header = DecodeHeader(plain.p);
    result.header_decoded = true;

    // 9. Device name.
    if (expected_name == nullptr || result.header.device_name != *expected_name)
        return fail(kErrDevice);

    // Block numbers, the count sent to the device and the table reply are bytes; an
    // image without a block would only leave the device without its program.
    const unsigned char* program = plain.p + kHeaderLength;
    const size_t program_length = static_cast<size_t>(m) - kHeaderLength;
    const size_t block_count = CountBlocks(program, program_length, keep_zero_tail);
    if (block_count == 0 || block_count > kMaxBlocks) return fail(kErrBlockCount);

    // 10. Blocks.
    result.blocks = CutBlocks(program, program_length, keep_zero_tail);
    return true;
}

}  // namespace image
}  // namespace voka

// ---- Karvo: firmware image members ----

unsigned char Karvo::LoadBootData(std::stringstream& stream) {
    program_data.clear();
    program_data.shrink_to_fit();
    program_data_length = 0;
    if (stream.fail()) return 1;

    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    if (stream.fail() || end < 0) return 1;
    stream.seekg(0, std::ios::beg);

    program_data.resize(static_cast<size_t>(end));
    // An empty stream is never read, and gcount() then still holds the count of the
    // stream's earlier read: only a read that happened is checked.
    if (end > 0 && (!stream.read(reinterpret_cast<char*>(program_data.data()), end) ||
                    stream.gcount() != end)) {
        program_data.clear();
        program_data.shrink_to_fit();
        return 1;
    }
    program_data_length = static_cast<uint32_t>(program_data.size());

    stream.str(std::string());
    stream.clear();
    return 0;
}

bool Karvo::DecryptData(std::string& error) { return DecryptCommon(error, false); }

bool Karvo::DecryptProgrammerData(std::string& error) { return DecryptCommon(error, true); }

namespace {
// What differs between unit/card images and adapter images.
struct ImageRule {
    bool trace_header;
    bool keep_zero_tail;
};
const ImageRule kUnitRule{true, false};
const ImageRule kProgrammerRule{false, true};
}  // namespace

bool Karvo::DecryptCommon(std::string& error, bool programmer) {
    const ImageRule& rule = programmer ? kProgrammerRule : kUnitRule;
    const std::string* expected = nullptr;
    if (programmer)
        expected = &kind_usbdromo;
    else if (device_id_ == DeviceID_Karvo)
        expected = &kind_karvo;
    else if (device_id_ == DeviceID_ProgrammingCard)
        expected = &kind_progcard;

    voka::image::CheckResult result;
    size_t length = program_data_length <= program_data.size() ? program_data_length : program_data.size();
    bool ok = voka::image::CheckImage(program_data.data(), length, expected, rule.keep_zero_tail,
                                      crypto_, result);

    // Each check consumes the loaded image.
    program_data.clear();
    program_data.shrink_to_fit();
    program_data_length = 0;

    if (result.header_decoded) {
        decoded_device_name = result.header.device_name;
        decoded_device_pcb_version = result.header.pcb_version;
        decoded_software_version = result.header.software_version;
        decoded_software_number = result.header.software_number;
        decoded_serial_number = result.header.serial_number;
        if (rule.trace_header) {
            std::cout << "decoded_device_name = " << decoded_device_name << "\n"
                      << "decoded_device_pcb_version = " << decoded_device_pcb_version << "\n"
                      << "decoded_software_version = " << decoded_software_version << "\n"
                      << "decoded_software_number = " << decoded_software_number << "\n"
                      << "decoded_serial_number = " << decoded_serial_number << std::endl;
        }
    }

    if (!ok) {
        error = result.error;
        return false;
    }
    boot_data = std::move(result.blocks);
    boot_data_length = static_cast<int>(boot_data.size());
    // Numbers queued for an earlier image may name blocks this one does not have.
    reupload_blocks.clear();
    return true;
}

void Karvo::SetPathToProgramFile(std::string path) {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    path_to_program_file_ = std::move(path);
}

std::string Karvo::GetPathToProgramFile() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return path_to_program_file_;
}
