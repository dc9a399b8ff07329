/*
 * Assembles an enciphered image in memory, from the inside out. BuildImage puts the header before
 * the program, derives the key from the secret and the IV, enciphers both as one body and wraps it
 * with the format byte, IV and digest. Each fault is put in at the stage where the layers around
 * it still come out right, so a reader trips over that fault alone. The functions share no state.
 */
#include "imagebuild.h"

#include <cstring>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace voka_test {

namespace {

// Longer text is cut at `width`; shorter text leaves the rest of the field as it was, which is
// zero in a new header.
void PutText(Bytes& header, size_t offset, size_t width, const std::string& text) {
    for (size_t i = 0; i < width && i < text.size(); ++i)
        header[offset + i] = static_cast<uint8_t>(text[i]);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Bytes BuildHeader(const ImageFields& f) {
    // The fields fill bytes 0 to 26; bytes 27 to 31 stay zero.
    Bytes header(32, 0);
    PutText(header, 0, 10, f.device_name);
    PutText(header, 10, 3, f.pcb_version);
    PutText(header, 13, 1, f.software_version);
    PutText(header, 14, 3, f.software_number);
    PutText(header, 17, 10, f.serial_number);
    return header;
}

bool DeriveImageKey(const Bytes& secret, const uint8_t* iv, uint8_t* key) {
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int mac_length = 0;
    if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), iv, 16, mac,
             &mac_length) == nullptr || mac_length < 16)
        return false;
    unsigned int key_length = 0;
    bool ok = EVP_Digest(mac, 16, key, &key_length, EVP_sha256(), nullptr) == 1 && key_length == 32;
    OPENSSL_cleanse(mac, sizeof mac);
    return ok;
}

Bytes Encipher(const Bytes& plain, const uint8_t* key, const uint8_t* iv, bool pad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) throw std::runtime_error("no cipher context");
    // Padding adds 1 to 16 bytes, so one spare block is enough: 32 plain bytes become 48.
    Bytes out(plain.size() + 16);
    int n1 = 0, n2 = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("enciphering failed");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

Bytes WrapImage(uint8_t format, const uint8_t* iv, const Bytes& body) {
    Bytes file;
    file.reserve(1 + 16 + body.size() + 32);
    file.push_back(format);
    file.insert(file.end(), iv, iv + 16);
    file.insert(file.end(), body.begin(), body.end());
    uint8_t digest[SHA256_DIGEST_LENGTH];
    // The digest covers the format byte too, so it must be taken after everything else is in
    // place.
    SHA256(file.data(), file.size(), digest);
    file.insert(file.end(), digest, digest + sizeof digest);
    return file;
}

Bytes BuildImage(const ImageOptions& o) {
    Bytes plain = BuildHeader(o.fields);
    plain.insert(plain.end(), o.program.begin(), o.program.end());

    uint8_t key[32];
    if (!DeriveImageKey(o.secret, o.iv.data(), key)) throw std::runtime_error("key derivation failed");

    Bytes body;
    if (o.fault == ImageFault::BadPadding) {
        // With a 1000-byte program the plain text is 1032 bytes, 1032 % 16 is 8, and 8 bytes are
        // added. An exact multiple of 16 gets a whole block of 16.
        size_t pad = 16 - plain.size() % 16;
        plain.insert(plain.end(), pad, static_cast<uint8_t>(pad));
        plain.back() = 0;  // a pad count of 0 is never valid
        body = Encipher(plain, key, o.iv.data(), false);
    } else {
        body = Encipher(plain, key, o.iv.data(), true);
    }
    OPENSSL_cleanse(key, sizeof key);

    Bytes file = WrapImage(o.fault == ImageFault::WrongFormat ? 2 : 1, o.iv.data(), body);
    // Changed after the digest was made, so the body stays intact and only the comparison fails.
    if (o.fault == ImageFault::WrongTrailer) file.back() ^= 0x5A;
    return file;
}

Bytes GenerateProgram(size_t length, uint32_t seed) {
    Bytes out(length);
    // A state of 0 would stay 0 through every shift and XOR, so seed 0 gives the same bytes as
    // seed 1.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
        // Looks at the first byte of each 128-byte block; making that one nonzero is enough to
        // keep the block from being all zero.
        if (i % 128 == 0 && out[i] == 0) out[i] = 0xA5;
    }
    return out;
}

bool HexToBytes(const std::string& hex, Bytes& out) {
    out.clear();
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

}  // namespace voka_test
