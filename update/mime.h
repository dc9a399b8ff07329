// MIME text for the report e-mail: the body as quoted-printable (RFC 2045) and header
// texts outside ASCII as encoded words (RFC 2047), both as plain functions.
#pragma once

#include <cstddef>
#include <string>

// Whether every byte is below 0x80.
bool IsAsciiText(const std::string& text);

// Whether a header text must go as encoded words to be read as it is: it holds a byte
// outside ASCII, or "=?", which a mail program would take for the start of an encoded
// word of its own.
bool NeedsEncodedWords(const std::string& text);

// The length of the UTF-8 character starting at `i` (2 to 4 when a lead byte is followed
// by its continuation bytes before `end`); 1 for any other byte.
size_t Utf8CharLength(const std::string& text, size_t i, size_t end);

// Quoted-printable of a text whose line ends are CR LF: every CR LF becomes a hard line
// break, everything else stays on its line, split by soft breaks ("=" CR LF) so that no
// encoded line exceeds 76 characters. '=', control bytes, bytes from 0x7F up, a blank or
// tab that ends a line and the 'F' of a line that starts with "From " are written as
// "=XX"; the escapes of one UTF-8 character stay on one line. A text that does not end
// with CR LF gets a final soft break, so the result always ends with CR LF (an empty
// text stays empty) and decodes to exactly the text.
std::string EncodeQuotedPrintable(const std::string& text);

// One header: `head` (name, colon and blank), the UTF-8 `text` as "=?UTF-8?B?...?="
// encoded words, then `tail` (an address; may be empty) after a blank. Lines are folded
// with CR LF and a blank so that every line holding an encoded word has at most 76
// characters; each word has at most 75 and holds whole characters. No final CR LF.
std::string EncodedWordsHeader(const std::string& head, const std::string& text, const std::string& tail);
