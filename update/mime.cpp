/*
 * Turns text into two ASCII forms fit for mail, both of which decode to the original bytes. For a
 * body, EncodeQuotedPrintable cuts the text at each CR LF and hands the pieces to EncodeLine,
 * which escapes and wraps them. For a header, EncodedWordsHeader asks BytesForWord how much fits
 * on the current line, and Base64 encodes that piece. Both paths step through the text with
 * Utf8CharLength, so no split falls inside a valid character. Nothing is kept between calls.
 */
#include "mime.h"

namespace {

const size_t kMaxEncodedLine = 76;  // characters, without the CR LF
const size_t kMaxEncodedWord = 75;

const char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char c) {
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string Base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        unsigned long v = 0;
        // Bytes past the end count as zero bits and show up as '=' below. The single byte 0x4D
        // gives the indexes 19 and 16, then two pads: "TQ==".
        for (size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        out += alphabet[(v >> 18) & 0x3F];
        out += alphabet[(v >> 12) & 0x3F];
        out += n > 1 ? alphabet[(v >> 6) & 0x3F] : '=';
        out += n > 2 ? alphabet[v & 0x3F] : '=';
    }
    return out;
}

size_t Base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Encodes one line (without its line end) into `out`. `hard` tells whether a hard line
// break follows it (the last segment may then use all 76 characters) or a final soft
// break does.
void EncodeLine(const std::string& text, size_t begin, size_t end, bool hard, std::string& out) {
    size_t len = 0;  // characters on the current encoded line
    std::string token;
    for (size_t i = begin; i < end;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = 1;
        token.clear();
        if (c >= 0x80) {
            // A character's escapes form one token of at most 12 characters, and soft breaks go
            // only between tokens, so a character is never divided.
            n = Utf8CharLength(text, i, end);
            for (size_t k = 0; k < n; ++k) AppendEscape(token, static_cast<unsigned char>(text[i + k]));
        } else if (c == '=' || c == 0x7F || (c < 0x20 && c != '\t') || ((c == ' ' || c == '\t') && i + 1 == end)) {
            AppendEscape(token, c);
        } else {
            token += static_cast<char>(c);
        }
        // Only the token right before a hard break may fill column 76; elsewhere one column stays
        // free for the '=' of a soft break. A line of 76 plain characters thus stays whole, while
        // one of 77 is split into 75 and 2.
        const bool last = hard && i + n == end;
        if (len > 0 && len + token.size() > (last ? kMaxEncodedLine : kMaxEncodedLine - 1)) {
            out += "=\r\n";
            len = 0;
        }
        // Some mail transports mark a line starting "From " with '>'; an escaped 'F'
        // keeps the text as it was.
        if (len == 0 && text.compare(i, 5, "From ") == 0 && i + 5 <= end) {
            token.clear();
            AppendEscape(token, 'F');
        }
        out += token;
        len += token.size();
        i += n;
    }
}

// How many bytes of whole characters from `i` fit in an encoded word of at most
// `room` characters.
size_t BytesForWord(const std::string& text, size_t i, size_t room) {
    const size_t frame = 12;  // "=?UTF-8?B?" and "?="
    size_t take = 0;
    while (i + take < text.size()) {
        const size_t n = Utf8CharLength(text, i + take, text.size());
        // With 67 characters of room, 55 are left for Base64. That holds 39 bytes (52 characters),
        // as a 40th would need 56.
        if (frame + Base64Length(take + n) > room) break;
        take += n;
    }
    return take;
}

}  // namespace

bool IsAsciiText(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool NeedsEncodedWords(const std::string& text) {
    return !IsAsciiText(text) || text.find("=?") != std::string::npos;
}

size_t Utf8CharLength(const std::string& text, size_t i, size_t end) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    // A stray or cut-off sequence counts as a single byte, so callers always advance and never
    // read past `end`.
    if (n == 1 || i + n > end) return 1;
    for (size_t k = 1; k < n; ++k)
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 1;
    return n;
}

std::string EncodeQuotedPrintable(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t pos = 0;
    while (pos < text.size()) {
        // Only the pair ends a line. A lone CR or LF stays inside the piece and is escaped as a
        // control byte.
        size_t end = text.find("\r\n", pos);
        const bool hard = end != std::string::npos;
        if (!hard) end = text.size();
        EncodeLine(text, pos, end, hard, out);
        out += hard ? "\r\n" : "=\r\n";
        // After a final CR LF, pos equals the size and the loop stops, so no soft break is added.
        // Without one, "ab" becomes "ab=" CR LF.
        pos = hard ? end + 2 : end;
    }
    return out;
}

std::string EncodedWordsHeader(const std::string& head, const std::string& text, const std::string& tail) {
    std::string out = head;
    size_t line = head.size();
    bool word_on_line = false;  // a word needs a blank before it (the head ends with one)
    size_t i = 0;
    while (i < text.size()) {
        const size_t used = line + (word_on_line ? 1 : 0);
        size_t room = used < kMaxEncodedLine ? kMaxEncodedLine - used : 0;
        if (room > kMaxEncodedWord) room = kMaxEncodedWord;
        const size_t take = BytesForWord(text, i, room);
        // Not even one character fits, so the line is folded. This cannot repeat endlessly: a
        // fresh line has 75 characters of room, and the longest character needs 20.
        if (take == 0) {
            out += "\r\n ";
            line = 1;
            word_on_line = false;
            continue;
        }
        const std::string word = "=?UTF-8?B?" + Base64(text.substr(i, take)) + "?=";
        if (word_on_line) out += ' ';
        out += word;
        // `used` already includes the blank between words.
        line = used + word.size();
        word_on_line = true;
        i += take;
    }
    if (!tail.empty()) {
        // Without a word on the line, the text was empty and the head's own blank separates the
        // tail.
        if (!word_on_line) out += tail;
        else if (line + 1 + tail.size() <= kMaxEncodedLine) out += " " + tail;
        else out += "\r\n " + tail;
    }
    return out;
}
