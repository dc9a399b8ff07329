#include "crypto.h"

#include <climits>
#include <cstring>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {
constexpr unsigned long kKeyLength = 32;
constexpr unsigned long kIvLength = 16;
constexpr unsigned long kCipherBlock = 16;
}  // namespace

Crypto::Crypto() {
    std::memset(key_, 0, sizeof key_);
    std::memset(iv_, 0, sizeof iv_);
    ctx_ = EVP_CIPHER_CTX_new();
}

Crypto::~Crypto() {
    clear();
    if (ctx_ != nullptr) EVP_CIPHER_CTX_free(ctx_);
}

int Crypto::setAESKey(unsigned char* key, unsigned long length) {
    if (length != kKeyLength) {
        // The length is the result; a length that would read as success (0) or does
        // not fit the result is reported as -1 instead.
        if (length == 0 || length > static_cast<unsigned long>(INT_MAX)) return -1;
        return static_cast<int>(length);
    }
    std::memcpy(key_, key, kKeyLength);
    return 0;
}

int Crypto::setAESIv(unsigned char* iv, unsigned long length) {
    if (length != kIvLength) return -1;
    std::memcpy(iv_, iv, kIvLength);
    return 0;
}

int Crypto::aesDecrypt(unsigned char* data, unsigned long size, unsigned char** out) {
    *out = nullptr;
    if (ctx_ == nullptr) return -1;
    // The plain length is returned as int; the output needs room for one more block.
    if (size > static_cast<unsigned long>(INT_MAX) - kCipherBlock) return -1;

    unsigned char* buffer = new (std::nothrow) unsigned char[size + kCipherBlock];
    if (buffer == nullptr) return -1;
    *out = buffer;

    int result = -1;
    int written = 0;
    int final_written = 0;
    if (EVP_DecryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key_, iv_) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx_, 1) == 1 &&
        EVP_DecryptUpdate(ctx_, buffer, &written, data, static_cast<int>(size)) == 1 &&
        EVP_DecryptFinal_ex(ctx_, buffer + written, &final_written) == 1) {
        result = written + final_written;
    }
    // The context holds the expanded key; wipe it whatever the outcome.
    EVP_CIPHER_CTX_reset(ctx_);
    return result;
}

void Crypto::clear() {
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(iv_, sizeof iv_);
}
