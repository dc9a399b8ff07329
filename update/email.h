// The report e-mail: one address with its display name, the message, its RFC 5322 text
// in MIME form (plain UTF-8 text, quoted-printable, names and subject outside ASCII as
// encoded words) and its submission over SMTP with TLS required (libcurl's easy
// interface; the library dot-stuffs the data).
//
// The transfer library's global set-up (curl_global_init) belongs to the GUI thread at
// start-up, before the worker runs; send() only creates and releases its own handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// One address and its display name, as they appear in a header.
class EmailAddress {
public:
    EmailAddress() = default;
    // address becomes "<" + address + ">" (an empty one stays empty); name becomes a
    // quoted string: control characters dropped, '"' and '\' escaped with a backslash.
    EmailAddress(const std::string& address, const std::string& name);

    // Filled directly, the fields get no decoration (the recipient pair: a bare address
    // and an empty name).
    std::string address;
    std::string name;
};

class Email {
public:
    Email(const EmailAddress& sender, const EmailAddress& recipient, const std::string& subject,
          const std::string& body, const EmailAddress& copy);

    // Submits the message: "smtp://host:port", the account name and password. Returns the
    // transfer library's code, 0 when the server accepted the message. Nothing is sent
    // (and a non-zero code returned) when an address is not one plain address or the URL
    // is not an smtp:// one. The password goes to the library only. TLS is required
    // (STARTTLS), peer and host name are verified against the system's anchors plus the
    // certificates of VOKA_SMTP_CA_FILE when it is set; connect within 15 s, all within
    // 60 s. A failed transfer writes one line "curl_easy_perform() failed: ..." to stderr.
    int send(const std::string& url, const std::string& user, const std::string& password);

    // The message text with the given clock and message-id seed.
    std::string setPayloadText_(std::time_t now, uint32_t seed) const;

    std::string sender_address, sender_name;
    std::string recipient_address, recipient_name;
    std::string copy_address, copy_name;
    std::string subject;
    std::string body;

private:
    struct ReadState {
        const std::string* text = nullptr;
        size_t offset = 0;
    };
    static size_t payloadSource_(char* buffer, size_t size, size_t count, void* state);
};

// The message's building blocks, as plain functions.

// "05 Mar 2017 14:03:07 +0100": the local time with English month names and the zone
// offset from UTC in seconds (east positive).
std::string FormatMailDate(const std::tm& local, long utc_offset_seconds);
// 14 digits of the UTC time, then 23 characters of [0-9A-Za-z] drawn from mt19937(seed).
std::string GenerateMessageId(const std::tm& utc, uint32_t seed);
// The sender address after its first '@', without the closing '>' (the whole address
// without brackets when there is no '@').
std::string MailDomainPart(const std::string& sender_address);
// A header value without CR, LF or any other control character.
std::string SanitizeHeaderValue(const std::string& value);
// The display name's quoted-string form (without the surrounding quotes).
std::string EscapeDisplayName(const std::string& name);
// A lone CR or LF becomes CR LF; CR LF stays.
std::string NormalizeLineEnds(const std::string& text);
// One plain address: at most 254 characters, all of them ASCII, exactly one '@' with
// text on both sides, and no blank, control character, '"', '<', '>', ',' or ';'.
// Surrounding angle brackets are not part of it.
bool IsPlainEmailAddress(const std::string& address);
// Why an address is not one plain address ("is empty", "is longer than 254 characters",
// "holds characters outside ASCII", "is not one plain address"); nullptr when it is.
const char* EmailAddressFault(const std::string& address);
// The text of a display name as typed: a quoted string without its quotes and escapes;
// anything else unchanged.
std::string DisplayNameText(const std::string& name);
// "To", "From" or "Cc" with the display name and the address, without the CR LF. A name
// in ASCII stays as it is ("Cc: \"Ann Lee\" <ann@example.org>") while the line keeps to
// 78 characters, or its own line does and the address is folded onto the next; a name
// with other characters or with "=?", or one too long for its line, has its text as
// encoded words. An empty name stays empty.
std::string AddressHeader(const std::string& field, const std::string& name, const std::string& address);
// "Subject: " + the subject; as encoded words when it holds characters outside ASCII or
// "=?", or its line would exceed 998 characters.
std::string SubjectHeader(const std::string& subject);
// The message text: Date, To, From, Cc, Message-ID, Subject, then MIME-Version,
// Content-Type (text/plain, UTF-8) and Content-Transfer-Encoding (quoted-printable), an
// empty line and the body with CR LF line ends as quoted-printable, which decodes to
// exactly the body.
std::string BuildEmailMessage(const Email& email, std::time_t now, uint32_t seed);
