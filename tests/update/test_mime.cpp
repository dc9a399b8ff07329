// The report mail's MIME encoders: quoted-printable bodies and encoded-word headers,
// checked against fixed texts and by decoding them again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "email.h"
#include "mime.h"

namespace {

// Checks the two encoders in two ways: tables pin exact output around the length limits, and long
// texts are encoded, cut into lines and decoded again. The decoders are written here from the
// formats, so an encoder mistake is not undone by the same mistake in its own decoder; just
// WholeCharacters borrows Utf8CharLength. Lines cuts at CR LF and adds no empty entry for a final
// one, so the length checks see the characters before the line end. The address and subject table
// takes part of its expected values from EncodedWordsHeader, which the header table pins with
// literal text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Lower-case digits give -1, so an escape written =3d counts as an error in DecodeQuotedPrintable;
// the encoder has to write =3D.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes quoted-printable; `ok` false on a '=' that is neither a soft break nor two
// upper-case hex digits.
std::string DecodeQuotedPrintable(const std::string& s, bool& ok) {
    ok = true;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '=') {
            out += s[i];
        } else if (s.compare(i + 1, 2, "\r\n") == 0) {
            // The comparison may start at the very end of the string, so a '=' as the last
            // character is no range error; it falls through to the error branch.
            i += 2;
        } else if (i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            // The bad '=' is dropped and decoding goes on with the next character, so the caller
            // still gets the rest of the text.
            ok = false;
        }
    }
    return out;
}

// Collects six bits a character and gives out a byte once eight are there: "SsO8" is 18, 44, 14,
// 60, which comes out as 4A C3 BC, a "J" and kUe. Bits left over at the end, as in "Yw==", are
// dropped.
std::string DecodeBase64(const std::string& s) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned long v = 0;
    int bits = 0;
    for (char c : s) {
        const size_t k = alphabet.find(c);
        if (k == std::string::npos) break;  // '=' padding
        // v is not masked: old bits shift out at the top of the unsigned value, and at most 13 low
        // bits are in use at a time.
        v = (v << 6) | k;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// Whether `text` is whole UTF-8 characters (Utf8CharLength's view of them).
bool WholeCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A continuation byte where a character should start. When a character is split in two,
        // the piece holding its second half begins with such a byte and fails here.
        if (c >= 0x80 && c < 0xC0) return false;
        // The loop ends because the step is at least one byte; a length of 0 would hang it.
        i += Utf8CharLength(text, i, text.size());
    }
    return true;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Quoted-printable writes three characters for an escaped byte, so kUe takes 6 columns of a line
// and kDash 9. The limit rows below are built on these widths.
const std::string kUe = "\xC3\xBC";      // u with diaeresis, 2 bytes
const std::string kDash = "\xE2\x80\x93";  // en dash, 3 bytes
const std::string kZhe = "\xD0\x96";      // Cyrillic capital zhe, 2 bytes

TEST(QuotedPrintable, EncodedTextTable) {
    // A line holds 76 characters and the '=' of a soft break is one of them, so 75 are left before
    // it. 76 letters before a hard break stay whole; a 77th moves two letters down: 75 and '=',
    // then "aa".
    const std::string a75(75, 'a'), a76(76, 'a');
    // The limit rows come in pairs. 73 letters and =3D make 76 and fit, 74 make 77, so the break
    // goes before the escape. A two-byte character fits after 70 letters (70 + 6) but not after
    // 71. Text without a final CR LF is closed by a soft break, whose '=' needs room too, so 76
    // letters alone already break after 75.
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII, no final line end", "Report line", "Report line=\r\n"},
        {"CR LF stay hard breaks", "a\r\nb\r\n\r\n", "a\r\nb\r\n\r\n"},
        {"only line ends", "\r\n\r\n", "\r\n\r\n"},
        {"equals sign", "x = y\r\n", "x =3D y\r\n"},
        {"trailing blank and tab", "Trigger from 1 to 5: 0 0 0 0 0 \r\ntab\t\r\n  \r\n",
         "Trigger from 1 to 5: 0 0 0 0 0=20\r\ntab=09\r\n =20\r\n"},
        {"trailing blank at the end", "end ", "end=20=\r\n"},
        {"inner blanks and tabs stay", "a \tb\r\n", "a \tb\r\n"},
        {"8-bit bytes", "J" + kUe + "rgen " + kDash + "\r\n", "J=C3=BCrgen =E2=80=93\r\n"},
        {"stray bytes and controls", "bare\rCR\nLF\x01\x7F\xFF\r\n", "bare=0DCR=0ALF=01=7F=FF\r\n"},
        {"From at a line start", "From here\r\nFrom\r\n From x\r\nFromage\r\n",
         "=46rom here\r\nFrom\r\n From x\r\nFromage\r\n"},
        {"dots stay (the transfer dot-stuffs)", ".\r\n..dots\r\n.", ".\r\n..dots\r\n.=\r\n"},
        {"76 characters fit before a hard break", a76 + "\r\n", a76 + "\r\n"},
        {"77 characters take a soft break", a76 + "a\r\n", a75 + "=\r\naa\r\n"},
        {"76 characters before the final soft break", a76, a75 + "=\r\na=\r\n"},
        {"an escape is not split", std::string(74, 'a') + "=\r\n", std::string(74, 'a') + "=\r\n=3D\r\n"},
        {"an escape that fits", std::string(73, 'a') + "=\r\n", std::string(73, 'a') + "=3D\r\n"},
        {"a two-byte character is not split", std::string(71, 'a') + kUe + "\r\n",
         std::string(71, 'a') + "=\r\n=C3=BC\r\n"},
        {"a three-byte character is not split", std::string(68, 'a') + kDash + "\r\n",
         std::string(68, 'a') + "=\r\n=E2=80=93\r\n"},
        {"a character that fits", std::string(70, 'a') + kUe + "\r\n", std::string(70, 'a') + "=C3=BC\r\n"},
        {"From after a soft break", a75 + "From x\r\n", a75 + "=\r\n=46rom x\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.in), c.out) << c.name;
}

TEST(QuotedPrintable, LongTextsDecodeToThemselvesWithinTheLineLimit) {
    // The standard fixes this generator's output for a given seed, so a failing run can be
    // repeated with the same bytes.
    std::mt19937 random(20261227);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() & 0xFF);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"200 KiB on one line", Repeat("Trigger stops. = 50 % " + kUe + "\t.From x ", 200 * 1024 / 30)},
        {"600 Cyrillic letters", Repeat(kZhe, 600) + "\r\nEnd of report"},
        {"mixed widths", Repeat("a" + kDash + "bb" + kUe + "\xF0\x9F\x94\xA7 ", 3000) + "\r\n"},
        {"any bytes", bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encoded = EncodeQuotedPrintable(c.text);
        bool ok = false;
        EXPECT_EQ(DecodeQuotedPrintable(encoded, ok), c.text);
        EXPECT_TRUE(ok);
        // Must hold before the next line: with fewer than two characters the subtraction would
        // wrap and substr would throw.
        ASSERT_GE(encoded.size(), 2u);
        EXPECT_EQ(encoded.substr(encoded.size() - 2), "\r\n");
        // Taken from the source text. Where the source is not whole UTF-8 to begin with, its lines
        // cannot be either, and the check per line is skipped.
        const bool whole = WholeCharacters(c.text);
        for (const std::string& line : Lines(encoded)) {
            ASSERT_LE(line.size(), 76u) << line;
            // Blanks at a line end can be lost in transfer, so they have to be written as =20 or
            // =09 or be followed by the '=' of a soft break.
            ASSERT_FALSE(!line.empty() && (line.back() == ' ' || line.back() == '\t')) << line;
            for (char ch : line) {
                const unsigned char u = static_cast<unsigned char>(ch);
                ASSERT_TRUE(u == '\t' || (u >= 0x20 && u < 0x7F)) << line;
            }
            // Mailbox files use "From " at a line start to mark a new message, hence the encoder's
            // =46. A line shorter than five characters simply compares unequal.
            ASSERT_NE(line.compare(0, 5, "From "), 0) << line;
            // Each line decodes to whole characters: none is split by a soft break.
            if (whole) {
                // line_ok is not looked at: Lines has removed the CR LF, so a soft break leaves a
                // bare '=' at the end, which the decoder reports as bad and drops. The decoded
                // piece is right all the same.
                bool line_ok = false;
                const std::string piece = DecodeQuotedPrintable(line, line_ok);
                ASSERT_TRUE(WholeCharacters(piece)) << line;
            }
        }
    }
}

TEST(EncodedWords, HeaderTable) {
    // In the row with the long address, "Cc: " and the word take 28 characters; a blank and the
    // 74-character address would make 103. On a line of its own, after the fold's blank, the
    // address takes 75.
    const struct {
        const char* name;
        std::string head, text, tail, out;
    } cases[] = {
        {"a first name outside ASCII", "Cc: ", "J" + kUe + "rgen Lee", "<ann@example.org>",
         "Cc: =?UTF-8?B?SsO8cmdlbiBMZWU=?= <ann@example.org>"},
        {"no address", "Subject: ", "J" + kUe + "rgen", "", "Subject: =?UTF-8?B?SsO8cmdlbg==?="},
        {"an address that does not fit goes on its own line", "Cc: ", "J" + kUe + "rgen",
         "<" + std::string(60, 'a') + "@example.org>",
         "Cc: =?UTF-8?B?SsO8cmdlbg==?=\r\n <" + std::string(60, 'a') + "@example.org>"},
        {"empty text", "Cc: ", "", "<ann@example.org>", "Cc: <ann@example.org>"},
        // 39 bytes fill the first word after "Subject: " (9 + 64 characters), then 45 a word.
        {"folded words", "Subject: ", std::string(39, 'a') + std::string(45, 'b') + "c", "",
         "Subject: =?UTF-8?B?" + Repeat("YWFh", 13) + "?=\r\n =?UTF-8?B?" + Repeat("YmJi", 15) +
             "?=\r\n =?UTF-8?B?Yw==?="},
    };
    // The folded row follows from base64 turning 3 bytes into 4 characters. After "Subject: " 13
    // groups give 9 + 12 + 52 = 73 characters and a 14th would give 77. A later line has its
    // blank, 12 characters of framing and 15 groups, again 73.
    for (const auto& c : cases) EXPECT_EQ(EncodedWordsHeader(c.head, c.text, c.tail), c.out) << c.name;
}

// Walks a header as a mail reader would: past the head or the fold's blank, through the encoded
// words, and what is left has to be the tail.
TEST(EncodedWords, LongTextsAreWholeWordsWithinTheLineLimit) {
    const struct {
        const char* name;
        std::string head, text, tail;
    } cases[] = {
        {"600 Cyrillic letters", "Subject: ", Repeat(kZhe, 600), ""},
        {"mixed widths", "Cc: ", Repeat("a" + kDash + "bb" + kUe + "\xF0\x9F\x94\xA7 ", 200), "<ann@example.org>"},
        {"ASCII over a line's limit", "Subject: ", std::string(1200, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = EncodedWordsHeader(c.head, c.text, c.tail);
        ASSERT_EQ(header.compare(0, c.head.size(), c.head), 0);
        // Collected over all the lines of a header, so bytes lost or doubled at a fold show in the
        // comparison after the loop.
        std::string decoded;
        const std::vector<std::string> lines = Lines(header);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            ASSERT_LE(line.size(), 76u) << line;
            if (i > 0) {
                // Without the leading blank the line would be read as a new header field.
                ASSERT_EQ(line[0], ' ') << line;
            }
            size_t pos = i == 0 ? c.head.size() : 1;
            while (pos < line.size() && line.compare(pos, 10, "=?UTF-8?B?") == 0) {
                // Base64 has no '?', so the first "?=" behind the 10-character prefix is the end
                // of the word.
                const size_t end = line.find("?=", pos + 10);
                ASSERT_NE(end, std::string::npos) << line;
                // An encoded word has a limit of its own, 75 characters with its framing, besides
                // the 76 of the line.
                ASSERT_LE(end + 2 - pos, 75u) << line;
                // Decoded word by word, since a reader may do the same: a character spread over
                // two words would be broken in both.
                const std::string piece = DecodeBase64(line.substr(pos + 10, end - pos - 10));
                ASSERT_TRUE(WholeCharacters(piece)) << line;
                decoded += piece;
                pos = end + 2;
                if (pos < line.size()) {
                    ASSERT_EQ(line[pos], ' ') << line;
                    ++pos;
                }
            }
            if (pos < line.size()) {
                // With an empty tail any leftover text fails here; otherwise the tail must stand
                // on the last line.
                ASSERT_EQ(line.substr(pos), c.tail) << line;
                ASSERT_EQ(i, lines.size() - 1);
            }
        }
        EXPECT_EQ(decoded, c.text);
        // Catches a tail that is missing altogether, which the loop does not notice because it
        // looks at leftovers.
        EXPECT_EQ(header.substr(header.size() - c.tail.size()), c.tail);
    }
}

TEST(EncodedWords, AddressAndSubjectHeadersTable) {
    const std::string cyr = Repeat(kZhe, 3);
    // The functions under test run while the table is being built. "Subject: " is 9 characters, so
    // 989 more reach the 998 a mail line may have and stay as they are, while 990 are encoded
    // although they are ASCII. A name that gets encoded first loses its quotes and backslashes,
    // which would otherwise be shown as part of it.
    const struct {
        const char* name;
        std::string header, expected;
    } cases[] = {
        {"ASCII name stays", AddressHeader("Cc", "\"Ann Lee\"", "<ann@example.org>"),
         "Cc: \"Ann Lee\" <ann@example.org>"},
        {"escaped ASCII name stays", AddressHeader("Cc", "\"Ann \\\"A\\\" Lee\"", "<ann@example.org>"),
         "Cc: \"Ann \\\"A\\\" Lee\" <ann@example.org>"},
        {"empty name and bare address stay", AddressHeader("To", "", "support@voka.example"),
         "To:  support@voka.example"},
        {"quoted blank stays", AddressHeader("Cc", "\" \"", "<ann@example.org>"), "Cc: \" \" <ann@example.org>"},
        {"a name outside ASCII loses its quotes and escapes",
         AddressHeader("Cc", "\"J" + kUe + "rgen \\\"J\\\"\"", "<ann@example.org>"),
         EncodedWordsHeader("Cc: ", "J" + kUe + "rgen \"J\"", "<ann@example.org>")},
        {"an unquoted name outside ASCII", AddressHeader("From", cyr, "<a@b.example>"),
         EncodedWordsHeader("From: ", cyr, "<a@b.example>")},
        {"a control character is still dropped", AddressHeader("Cc", "\"J" + kUe + "r\r\ngen\"", "<a@b.example>"),
         EncodedWordsHeader("Cc: ", "J" + kUe + "rgen", "<a@b.example>")},
        {"a long ASCII name", AddressHeader("Cc", "\"" + std::string(1000, 'n') + "\"", "<a@b.example>"),
         EncodedWordsHeader("Cc: ", std::string(1000, 'n'), "<a@b.example>")},
        {"ASCII subject stays", SubjectHeader("NAME: KARVO; SW: T1.9; SN: KV00000042"),
         "Subject: NAME: KARVO; SW: T1.9; SN: KV00000042"},
        {"998 characters stay", SubjectHeader(std::string(989, 's')), "Subject: " + std::string(989, 's')},
        {"999 characters are encoded", SubjectHeader(std::string(990, 's')),
         EncodedWordsHeader("Subject: ", std::string(990, 's'), "")},
        {"subject outside ASCII", SubjectHeader("SN: " + cyr), EncodedWordsHeader("Subject: ", "SN: " + cyr, "")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.header, c.expected) << c.name;
}

TEST(EncodedWords, WhatNeedsEncodedWords) {
    const struct {
        std::string text;
        bool needs;
    } cases[] = {
        {"", false},           {"Ann Lee", false},     {"a = b ? c", false},   {"?=", false},
        {"=?", true},          {"x=?y", true},         {"=?UTF-8?B?SGFja2Vk?=", true},
        {"J" + kUe + "rgen", true}, {std::string(1, '\x80'), true},
    };
    for (const auto& c : cases) EXPECT_EQ(NeedsEncodedWords(c.text), c.needs) << c.text;
}

// A name's header line: as typed in ASCII within 78 characters, its address folded onto
// the next line when only the name fits, encoded words otherwise.
TEST(EncodedWords, AddressHeaderLineLengthAndEncodedWordTable) {
    const std::string addr = "<ann@example.org>";  // 17 characters
    const std::string hacked = "=?UTF-8?B?SGFja2Vk?=";
    // "Cc: " + quoted name + " " + address: a name of 54 letters makes 78 characters.
    const std::string n54 = std::string(54, 'n'), n55 = std::string(55, 'n');
    const std::string long_addr = "<" + std::string(70, 'a') + "@example.org>";
    const struct {
        const char* name;
        std::string header, expected;
    } cases[] = {
        {"78 characters stay on one line", AddressHeader("Cc", "\"" + n54 + "\"", addr),
         "Cc: \"" + n54 + "\" " + addr},
        {"79 characters: the address goes on the next line", AddressHeader("Cc", "\"" + n55 + "\"", addr),
         "Cc: \"" + n55 + "\"\r\n " + addr},
        {"a short name before a long address", AddressHeader("Cc", "\"Ann Lee\"", long_addr),
         "Cc: \"Ann Lee\"\r\n " + long_addr},
        {"a name that does not fit its own line", AddressHeader("Cc", "\"" + std::string(73, 'n') + "\"", addr),
         EncodedWordsHeader("Cc: ", std::string(73, 'n'), addr)},
        {"300 letters", AddressHeader("Cc", "\"" + std::string(300, 'n') + "\"", addr),
         EncodedWordsHeader("Cc: ", std::string(300, 'n'), addr)},
        {"an encoded word typed as the name", AddressHeader("Cc", "\"" + hacked + "\"", addr),
         EncodedWordsHeader("Cc: ", hacked, addr)},
        {"an encoded word inside the name", AddressHeader("Cc", "\"Ann " + hacked + "\"", addr),
         EncodedWordsHeader("Cc: ", "Ann " + hacked, addr)},
        {"an unquoted encoded word", AddressHeader("From", hacked, addr), EncodedWordsHeader("From: ", hacked, addr)},
        {"an empty name before a long address stays", AddressHeader("To", "", long_addr), "To:  " + long_addr},
        {"an encoded word in the subject", SubjectHeader("SW: " + hacked), EncodedWordsHeader("Subject: ", "SW: " + hacked, "")},
        {"a subject of 100 characters stays", SubjectHeader(std::string(100, 's')), "Subject: " + std::string(100, 's')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.header, c.expected) << c.name;
        if (c.header.compare(0, 8, "Subject:") == 0) continue;
        // Only an address, which cannot be folded, may make a line longer.
        for (const std::string& line : Lines(c.header))
            if (line.find('@') == std::string::npos || line.find(long_addr) == std::string::npos) {
                EXPECT_LE(line.size(), 78u) << c.name;
            }
    }
}

TEST(EncodedWords, DisplayNameTextUndoesTheDecoration) {
    // The quote and the backslash are the characters that need escaping inside a quoted name; the
    // others show that plain, blank, empty and UTF-8 names survive the round trip.
    const char* const names[] = {"", "Ann Lee", "Say \"hi\"", "back\\slash", " ", "J\xC3\xBCrgen"};
    for (const char* n : names) EXPECT_EQ(DisplayNameText(EmailAddress("a@b.example", n).name), n) << n;
    // Text without decoration comes back unchanged.
    EXPECT_EQ(DisplayNameText(""), "");
    EXPECT_EQ(DisplayNameText("bare name"), "bare name");
}

}  // namespace
