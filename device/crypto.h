// AES-256-CBC deciphering of firmware images (OpenSSL EVP).
#pragma once

struct evp_cipher_ctx_st;

class Crypto {
public:
    Crypto();
    ~Crypto();
    Crypto(const Crypto&) = delete;
    Crypto& operator=(const Crypto&) = delete;

    // Copies a 32-byte key; returns 0, or `length` when it is not 32.
    int setAESKey(unsigned char* key, unsigned long length);
    // Copies a 16-byte IV; returns 0, or -1 when `length` is not 16.
    int setAESIv(unsigned char* iv, unsigned long length);
    // Allocates *out (room for size + one cipher block; caller frees with delete[]),
    // deciphers and strips the padding. Returns the plain length or -1.
    int aesDecrypt(unsigned char* data, unsigned long size, unsigned char** out);
    // Wipes key and IV.
    void clear();

private:
    unsigned char key_[32];
    unsigned char iv_[16];
    evp_cipher_ctx_st* ctx_ = nullptr;
};
