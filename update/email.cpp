/*
 * Builds a plain-text UTF-8 mail message and submits it with libcurl over SMTP, with TLS required.
 * An Email holds header-ready parts taken from EmailAddress: the address in angle brackets, the
 * name quoted and escaped. send checks the addresses first, renders the whole message into one
 * string, and lets the library pull that string piece by piece through payloadSource_. The
 * rendering helpers take the time and the seed as arguments, so only send reads the clock and the
 * random source.
 */
#include "email.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "mime.h"
#include "settings.h"

namespace {

// Bytes from 0x80 up do not count as control characters, so UTF-8 text passes through the filters
// built on this.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// "<>" comes back empty, which EmailAddressFault then reports as an empty address.
std::string Unbracketed(const std::string& address) {
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
        return address.substr(1, address.size() - 2);
    return address;
}

std::string TwoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Adds the certificates of a PEM file to the trust store the library has already set
// up with the system's anchors; those stay.
CURLcode AddCaFile(CURL*, void* ssl_ctx, void* data) {
    // The data pointer is the ca_file string local to send, which stays alive until the transfer
    // has returned.
    const std::string* path = static_cast<const std::string*>(data);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    BIO* bio = BIO_new_file(path->c_str(), "r");
    if (bio == nullptr) {
        // OpenSSL keeps errors in a queue per thread; a leftover entry could be taken for a
        // failure of a later TLS call.
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // A certificate the store refuses does not stop the loop. The store holds its own
        // reference, so ours is released either way. A file that adds nothing makes the transfer
        // fail.
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    ERR_clear_error();  // the end of the file reads as an error
    BIO_free(bio);
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// RFC 5322's limit for a line of the message, without its CR LF, and the length a
// header line should keep to.
const size_t kMaxHeaderLine = 998;
const size_t kFoldedHeaderLine = 78;
// The longest address a mail server takes (RFC 5321's path limit less its brackets).
const size_t kMaxAddressLength = 254;

void Complain(const char* what) { std::fprintf(stderr, "Report mail: %s\n", what); }

}  // namespace

// Dropping CR and LF keeps a value from ending its header line and starting another: "a\r\nCc: b"
// becomes "aCc: b". Tabs go too.
std::string SanitizeHeaderValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (!IsControl(static_cast<unsigned char>(c))) out += c;
    return out;
}

// Puts a backslash before each quote and backslash, so the name can stand between the quotes the
// EmailAddress constructor adds. DisplayNameText reverses this.
std::string EscapeDisplayName(const std::string& name) {
    std::string out;
    for (char c : SanitizeHeaderValue(name)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// An empty address stays empty instead of turning into "<>", while an empty name still becomes a
// pair of quotes.
EmailAddress::EmailAddress(const std::string& a, const std::string& n)
    : address(a.empty() ? std::string() : "<" + SanitizeHeaderValue(a) + ">"),
      name("\"" + EscapeDisplayName(n) + "\"") {}

Email::Email(const EmailAddress& sender, const EmailAddress& recipient, const std::string& subject_,
             const std::string& body_, const EmailAddress& copy)
    : sender_address(sender.address),
      sender_name(sender.name),
      recipient_address(recipient.address),
      recipient_name(recipient.name),
      copy_address(copy.address),
      copy_name(copy.name),
      subject(subject_),
      body(body_) {}

// Expects the bare address, since angle brackets are among the refused characters. Returns nullptr
// for an acceptable one, otherwise a phrase that completes send's message "the sender address
// ...".
const char* EmailAddressFault(const std::string& address) {
    if (address.empty()) return "is empty";
    if (address.size() > kMaxAddressLength) return "is longer than 254 characters";
    if (!IsAsciiText(address)) return "holds characters outside ASCII";
    size_t at = std::string::npos;
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (IsControl(c) || std::strchr(" \"<>,;", c) != nullptr) return "is not one plain address";
        if (c == '@') {
            if (at != std::string::npos) return "is not one plain address";
            at = i;
        }
    }
    // Text is needed on both sides of the single @: "@x" fails with at == 0, "x@" with at + 1
    // equal to the size.
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) return "is not one plain address";
    return nullptr;
}

bool IsPlainEmailAddress(const std::string& address) { return EmailAddressFault(address) == nullptr; }

// The offset is in seconds east of UTC. For -12600 the sign is '-', the minutes are 210, and the
// zone reads "-0330".
std::string FormatMailDate(const std::tm& t, long offset) {
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month out of range falls back to January, which keeps the index inside the table.
    const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return TwoDigits(t.tm_mday) + " " + months[month] + " " + std::to_string(t.tm_year + 1900) + " " +
           TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec) + " " + sign +
           TwoDigits(static_cast<int>(minutes / 60)) + TwoDigits(static_cast<int>(minutes % 60));
}

// The id is the UTC time stamp followed by 23 characters drawn from the seed; the same time and
// seed give the same id.
std::string GenerateMessageId(const std::tm& utc, uint32_t seed) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    char stamp[32];
    size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    std::string id(stamp, n);
    std::mt19937 generator(seed);
    while (id.size() < n + 23) {
        const uint32_t v = generator() & 0x3F;
        // Six bits give 0 to 63. Drawing again on 62 and 63 keeps the 62 characters equally
        // likely, which a remainder would not.
        if (v < 62) id += alphabet[v];
    }
    return id;
}

// Without an @ the whole unbracketed text is returned.
std::string MailDomainPart(const std::string& sender_address) {
    const std::string bare = Unbracketed(sender_address);
    const size_t at = bare.find('@');
    return at == std::string::npos ? bare : bare.substr(at + 1);
}

std::string NormalizeLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise produce a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string DisplayNameText(const std::string& name) {
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return name;
    std::string out;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        // The bound keeps a final backslash from swallowing the closing quote. In the four
        // characters "a\" the backslash has only that quote after it, so it is kept as text.
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        out += name[i];
    }
    return out;
}

std::string AddressHeader(const std::string& field, const std::string& name, const std::string& address) {
    const std::string n = SanitizeHeaderValue(name), a = SanitizeHeaderValue(address);
    const std::string plain = field + ": " + n + " " + a;
    // Encoded words carry the bare name, because quotes and escapes have no meaning inside them.
    const std::string text = DisplayNameText(n);
    // An empty name has nothing to encode; the address alone cannot be folded.
    if (text.empty() && !NeedsEncodedWords(n)) return plain;
    if (!NeedsEncodedWords(text) && !NeedsEncodedWords(n)) {
        // With field "To", a 40-character quoted name and a 40-character address, the line would
        // be 85 characters. The name's part is only 44, so the address moves to a continuation
        // line, marked by its leading space.
        if (plain.size() <= kFoldedHeaderLine) return plain;
        // The name fits its line: the address goes on the next one.
        if (!a.empty() && field.size() + 2 + n.size() <= kFoldedHeaderLine) return field + ": " + n + "\r\n " + a;
    }
    // Also reached by a plain name too long for its own line.
    return EncodedWordsHeader(field + ": ", text, a);
}

std::string SubjectHeader(const std::string& subject) {
    const std::string s = SanitizeHeaderValue(subject);
    const std::string plain = "Subject: " + s;
    // Unlike an address header, a subject is not folded at 78: up to 989 bytes stay on one line
    // after the 9 of "Subject: ".
    if (!NeedsEncodedWords(s) && plain.size() <= kMaxHeaderLine) return plain;
    return EncodedWordsHeader("Subject: ", s, "");
}

// The Date header uses local time with its offset, the Message-ID uses UTC. The empty line ends
// the headers, so any new header must be added before it.
std::string BuildEmailMessage(const Email& e, std::time_t now, uint32_t seed) {
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    std::string m;
    m += "Date: " + FormatMailDate(local, local.tm_gmtoff) + "\r\n";
    m += AddressHeader("To", e.recipient_name, e.recipient_address) + "\r\n";
    m += AddressHeader("From", e.sender_name, e.sender_address) + "\r\n";
    m += AddressHeader("Cc", e.copy_name, e.copy_address) + "\r\n";
    m += "Message-ID: <" + GenerateMessageId(utc, seed) + "@" + SanitizeHeaderValue(MailDomainPart(e.sender_address)) +
         ">\r\n";
    m += SubjectHeader(e.subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "\r\n";
    // Line ends are unified before encoding, so the encoder meets only CR LF.
    m += EncodeQuotedPrintable(NormalizeLineEnds(e.body));
    return m;
}

// Stores nothing in the object; the caller keeps the returned text.
std::string Email::setPayloadText_(std::time_t now, uint32_t seed) const {
    return BuildEmailMessage(*this, now, seed);
}

// Read callback for libcurl: copies the next piece and returns its length, with 0 marking the end.
// A 10000-byte text read with room for 4096 goes out as 4096, 4096, 1808, then 0.
size_t Email::payloadSource_(char* buffer, size_t size, size_t count, void* data) {
    ReadState* state = static_cast<ReadState*>(data);
    if (size == 0 || count == 0 || state == nullptr || state->text == nullptr) return 0;
    const size_t room = size * count;
    // Dividing back detects a product that overflowed.
    if (room / size != count) return 0;
    const size_t left = state->text->size() - state->offset;
    const size_t n = left < room ? left : room;
    if (n > 0) std::memcpy(buffer, state->text->data() + state->offset, n);
    // n is at most what is left, so the offset cannot pass the text's end and the subtraction
    // above cannot wrap.
    state->offset += n;
    return n;
}

// Blocks until the transfer ends and returns the CURLcode as an int, 0 meaning success.
int Email::send(const std::string& url, const std::string& user, const std::string& password) {
    if (url.compare(0, 7, "smtp://") != 0) {
        Complain("the server address is not an smtp:// address; nothing sent");
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    const struct {
        const char* role;
        const std::string& address;
    } addresses[] = {{"sender", sender_address}, {"recipient", recipient_address}, {"copy", copy_address}};
    // The copy address is mandatory too. Checking before the handle exists means an early return
    // has nothing to release.
    for (const auto& a : addresses) {
        if (const char* fault = EmailAddressFault(Unbracketed(a.address))) {
            std::fprintf(stderr, "Report mail: the %s address %s; nothing sent\n", a.role, fault);
            return CURLE_BAD_FUNCTION_ARGUMENT;
        }
    }

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(CURLE_FAILED_INIT));
        return CURLE_FAILED_INIT;
    }
    // text, state and ca_file must outlive curl_easy_perform, because the library is handed only
    // pointers to them.
    const std::string text = setPayloadText_(std::time(nullptr), std::random_device{}());
    ReadState state;
    state.text = &text;
    const std::string ca_file = voka::settings::SmtpCaFile();

    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "smtp");
    // Makes the transfer fail if the server does not offer TLS, so the password is not sent in the
    // clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, in addition to the chain check above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    // Keeps the library from using signals for timeouts, which matters in a program with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (!ca_file.empty()) {
        // The library loads the system's anchors into the same store (before or after
        // the callback, by version); a cached store from an earlier transfer would take
        // its place, so this transfer keeps none.
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_file);
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender_address.c_str());
    curl_slist* recipients = curl_slist_append(nullptr, recipient_address.c_str());
    // Delivery follows this list, not the Cc header. A failed append returns null but leaves the
    // first list intact, hence the separate name; on success both names point to the same head.
    curl_slist* with_copy = recipients ? curl_slist_append(recipients, copy_address.c_str()) : nullptr;
    // Stays as the result if the list could not be built, so that case is reported without a
    // transfer.
    CURLcode res = CURLE_OUT_OF_MEMORY;
    if (with_copy != nullptr) {
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, with_copy);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, payloadSource_);
        curl_easy_setopt(curl, CURLOPT_READDATA, &state);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        res = curl_easy_perform(curl);
    }
    if (res != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(res));
    // The library does not copy the list, so it is freed only after the transfer; this one call
    // covers both entries.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return static_cast<int>(res);
}
