// The report e-mail's text with a fixed clock and seed, and its building blocks as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "email.h"
#include "report_text.h"

namespace {

// Runs with a fixed time zone and restores the old one.
class FixedZone {
public:
    // getenv returns a pointer into the environment, which setenv may change, so the old value is
    // copied before TZ is replaced. tzset then makes the C library read the new zone.
    explicit FixedZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so a value left behind would shift the local times of later
    // tests. A variable that was unset is removed again, because an empty TZ is not the same as
    // none.
    ~FixedZone() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

const std::time_t kNow = 1798305625;  // 2026-12-26 17:20:25 UTC

// gmtime_r ignores TZ, so an id stamp built from this result stays the same inside any FixedZone.
std::tm Utc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// The two-argument constructor adds brackets to the address and quotes to the name, while the
// recipient's address is assigned directly and stays bare. With no recipient name, the To line has
// two spaces before the address.
Email ReportLikeEmail(const std::string& body) {
    EmailAddress sender("reports@voka.example", kReportProductLine);
    EmailAddress recipient;
    recipient.address = "support@voka.example";
    // The name comes out as a single space, which still appears between quotes in the Cc line.
    EmailAddress copy("ann@example.org", std::string() + " " + std::string());
    return Email(sender, recipient, "NAME: KARVO; SW: T1.9; SN: KV00000042", body, copy);
}

TEST(EmailMessage, BytesWithFixedClockAndSeed) {
    // POSIX zone strings count hours west of UTC, so EET-2 lies two hours east: 17:20:25 UTC
    // becomes 19:20:25 +0200 in the Date line.
    FixedZone zone("EET-2");
    // LF, lone CR and CR LF each have to come out as one CR LF. The last line has no line end, so
    // it gets the soft break "=".
    const Email e = ReportLikeEmail("Line one\nLine two\rLine three\r\nend");
    // The id is stamped in UTC although the Date line is local. The same seed must be used here
    // and in the build below, or the drawn characters differ.
    const std::string id = GenerateMessageId(Utc(kNow), 5489);
    const std::string expected =
        "Date: 26 Dec 2026 19:20:25 +0200\r\n"
        "To:  support@voka.example\r\n"
        "From: \"VOKA Control Dororav BETA v1.1\" <reports@voka.example>\r\n"
        "Cc: \" \" <ann@example.org>\r\n"
        "Message-ID: <" + id + "@voka.example>\r\n"
        "Subject: NAME: KARVO; SW: T1.9; SN: KV00000042\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Line one\r\nLine two\r\nLine three\r\nend=\r\n";
    EXPECT_EQ(BuildEmailMessage(e, kNow, 5489), expected);
    EXPECT_EQ(e.setPayloadText_(kNow, 5489), expected);
}

TEST(EmailMessage, BytesWithNamesAndNoteOutsideAscii) {
    FixedZone zone("UTC0");
    EmailAddress sender("reports@voka.example", kReportProductLine);
    EmailAddress recipient;
    recipient.address = "support@voka.example";
    // A hex escape takes in every hex digit after it; here the "r" ends \xBC. A name with a letter
    // from a to f at that place would need the literal split in two.
    EmailAddress copy("juergen@example.org", "J\xC3\xBCrgen Lee");
    const Email e(sender, recipient, "NAME: N/A; SW: N/A; SN: N/A",
                  "User note:\r\nJ\xC3\xBCrgen = 2 \xE2\x80\x93 ok\r\nTrigger from 1 to 5: 0 0 0 0 0 \r\nEnd of report",
                  copy);
    // The Cc name becomes a Base64 encoded word without the quotes the constructor added. In the
    // body "=" turns into =3D, the dash into its three UTF-8 bytes, and the space before a line
    // end into =20, since quoted-printable allows no bare trailing space.
    const std::string expected =
        "Date: 26 Dec 2026 17:20:25 +0000\r\n"
        "To:  support@voka.example\r\n"
        "From: \"VOKA Control Dororav BETA v1.1\" <reports@voka.example>\r\n"
        "Cc: =?UTF-8?B?SsO8cmdlbiBMZWU=?= <juergen@example.org>\r\n"
        "Message-ID: <" + GenerateMessageId(Utc(kNow), 7) + "@voka.example>\r\n"
        "Subject: NAME: N/A; SW: N/A; SN: N/A\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "User note:\r\nJ=C3=BCrgen =3D 2 =E2=80=93 ok\r\nTrigger from 1 to 5: 0 0 0 0 0=20\r\nEnd of report=\r\n";
    EXPECT_EQ(BuildEmailMessage(e, kNow, 7), expected);
}

TEST(EmailMessage, MessageIdIsStampThenTwentyThreeDrawnCharacters) {
    const std::string id = GenerateMessageId(Utc(kNow), 5489);
    // Fourteen digits of date and time plus 23 drawn characters make 37. The assertion stops the
    // test here, as the substr calls below need that length.
    ASSERT_EQ(id.size(), 37u);
    // The generator's first outputs for seed 5489, low six bits: 28 54 46 57 44.
    EXPECT_EQ(id.substr(0, 19), "20261226172025Sskvi");
    // isalnum is undefined for negative values other than EOF, and char may be signed, hence the
    // cast.
    for (char c : id.substr(14)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
    EXPECT_EQ(GenerateMessageId(Utc(kNow), 5489), id);
    EXPECT_NE(GenerateMessageId(Utc(kNow), 5490), id);
}

TEST(EmailMessage, OneClosingBracketInTheMessageIdLine) {
    const std::string m = BuildEmailMessage(ReportLikeEmail("x"), kNow, 1);
    // Without this header find returns npos and substr throws, so the test fails instead of
    // checking some other line.
    const size_t start = m.find("Message-ID: <");
    const std::string line = m.substr(start, m.find("\r\n", start) - start);
    // The sender's stored address already ends in ">", which must not be carried into the id's
    // domain. The first bracket being the last character proves there is just one.
    EXPECT_EQ(line.find('>'), line.size() - 1) << line;
}

TEST(EmailMessage, BodyEndingsAndHeaderInjection) {
    // Each tail begins in the last header line, so an extra or lost line between header and body
    // is noticed too. An empty body adds nothing, not even a soft break.
    const struct {
        std::string body, tail;
    } bodies[] = {
        // The body decodes to exactly the text: one without a final line end ends with
        // a soft break, one with it keeps it as its last hard break.
        {"", "quoted-printable\r\n\r\n"},
        {"no line end", "quoted-printable\r\n\r\nno line end=\r\n"},
        {"\nstarts with LF", "quoted-printable\r\n\r\n\r\nstarts with LF=\r\n"},
        {"ends with CR LF\r\n", "quoted-printable\r\n\r\nends with CR LF\r\n"},
        {"ends with LF\n\n", "quoted-printable\r\n\r\nends with LF\r\n\r\n"},
    };
    for (const auto& b : bodies) {
        const std::string m = BuildEmailMessage(ReportLikeEmail(b.body), kNow, 1);
        // The sizes are unsigned: a message shorter than the tail would wrap the subtraction
        // below.
        ASSERT_GE(m.size(), b.tail.size());
        EXPECT_EQ(m.substr(m.size() - b.tail.size()), b.tail) << b.body;
    }

    // The fields are set after construction, past the constructor's cleaning, so BuildEmailMessage
    // has to drop control characters itself. The "Bcc:" text then stays inside the Subject line,
    // and a name of one LF counts as empty.
    Email e = ReportLikeEmail("body");
    e.subject = "Hi\r\nBcc: evil@example.org\x01";
    e.recipient_name = "\n";
    const std::string m = BuildEmailMessage(e, kNow, 1);
    EXPECT_NE(m.find("\r\nSubject: HiBcc: evil@example.org\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nTo:  support@voka.example\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos);
}

TEST(EmailMessage, DateTable) {
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 117 mean March 2017. The offset is in
    // seconds east of UTC: -12600 prints as -0330 and 20700 as +0545.
    const struct {
        std::tm tm;
        long offset;
        const char* text;
    } cases[] = {
        {[] { std::tm t{}; t.tm_mday = 5; t.tm_mon = 2; t.tm_year = 117; t.tm_hour = 14; t.tm_min = 3; t.tm_sec = 7; return t; }(),
         3600, "05 Mar 2017 14:03:07 +0100"},
        {[] { std::tm t{}; t.tm_mday = 31; t.tm_mon = 11; t.tm_year = 126; t.tm_hour = 23; t.tm_min = 59; t.tm_sec = 59; return t; }(),
         -(3 * 3600 + 30 * 60), "31 Dec 2026 23:59:59 -0330"},
        {[] { std::tm t{}; t.tm_mday = 1; t.tm_mon = 0; t.tm_year = 100; return t; }(), 0, "01 Jan 2000 00:00:00 +0000"},
        {[] { std::tm t{}; t.tm_mday = 9; t.tm_mon = 8; t.tm_year = 125; t.tm_hour = 7; return t; }(),
         5 * 3600 + 45 * 60, "09 Sep 2025 07:00:00 +0545"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMailDate(c.tm, c.offset), c.text);
}

TEST(EmailMessage, DomainPartTable) {
    // The domain is what follows the first "@", without the outer brackets, so "<a@b@c>" gives
    // "b@c". An address without "@" comes back whole.
    const struct {
        const char *address, *domain;
    } cases[] = {
        {"<reports@voka.example>", "voka.example"},
        {"reports@voka.example", "voka.example"},
        {"<a@b@c>", "b@c"},
        {"<nodomain>", "nodomain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MailDomainPart(c.address), c.domain) << c.address;
}

TEST(EmailMessage, DisplayNameAndAddressDecoration) {
    // An empty address stays empty instead of becoming "<>", while an empty name still gets its
    // pair of quotes. Quotes and backslashes are escaped, and control characters, tab included,
    // are dropped.
    const struct {
        std::string address, name, out_address, out_name;
    } cases[] = {
        {"ann@example.org", "Ann Lee", "<ann@example.org>", "\"Ann Lee\""},
        {"ann@example.org", "", "<ann@example.org>", "\"\""},
        {"", "Ann", "", "\"Ann\""},
        {"a@b", "Say \"hi\"", "<a@b>", "\"Say \\\"hi\\\"\""},
        {"a@b", "back\\slash", "<a@b>", "\"back\\\\slash\""},
        {"a@b", "two\r\nlines\t", "<a@b>", "\"twolines\""},
        {"a@b", "J\xC3\xBCrgen", "<a@b>", "\"J\xC3\xBCrgen\""},  // as typed; the header encodes it
    };
    for (const auto& c : cases) {
        const EmailAddress a(c.address, c.name);
        EXPECT_EQ(a.address, c.out_address);
        EXPECT_EQ(a.name, c.out_name);
    }
}

TEST(EmailMessage, PlainAddressTable) {
    // Accepted addresses have one "@" with text on both sides. Spaces, quotes, brackets and list
    // separators are refused, as is a line break, which would end the line in a mail dialogue.
    const struct {
        const char* address;
        bool plain;
    } cases[] = {
        {"ann@example.org", true},   {"a.b+c@sub.example.org", true}, {"", false},
        {"ann", false},              {"a@b@c", false},                {"@example.org", false},
        {"ann@", false},             {"ann @example.org", false},     {"ann@exa\tmple.org", false},
        {"\"ann\"@example.org", false}, {"<ann@example.org>", false}, {"a@b,c@d", false},
        {"a@b;c", false},            {"a@b\r\nRCPT TO:<x@y>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainEmailAddress(c.address), c.plain) << c.address;
}

TEST(EmailMessage, AddressFaultNamesTheReason) {
    const struct {
        std::string address;
        const char* fault;  // nullptr: plain
    } cases[] = {
        {std::string(242, 'a') + "@example.org", nullptr},  // 254 characters
        {std::string(243, 'a') + "@example.org", "is longer than 254 characters"},
        {std::string(988, 'a') + "@example.org", "is longer than 254 characters"},
        {"j\xC3\xBCrgen@example.org", "holds characters outside ASCII"},
        {"ann@example.org\x80", "holds characters outside ASCII"},
        {"", "is empty"},
        {"ann", "is not one plain address"},
        {"a@b,c@d", "is not one plain address"},
    };
    for (const auto& c : cases) {
        const char* fault = EmailAddressFault(c.address);
        EXPECT_EQ(fault == nullptr, c.fault == nullptr) << c.address;
        if (fault != nullptr && c.fault != nullptr) {
            EXPECT_STREQ(fault, c.fault) << c.address;
        }
        EXPECT_EQ(IsPlainEmailAddress(c.address), c.fault == nullptr);
    }
}

TEST(EmailMessage, LineEndTable) {
    // CR LF counts as one line end, but LF CR as two. In "a\r\r\nb" the first CR stands alone and
    // the second pairs with the LF, giving two line ends.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a\nb", "a\r\nb"}, {"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\n\rb", "a\r\n\r\nb"},
        {"a\r\r\nb", "a\r\n\r\nb"}, {"\n", "\r\n"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeLineEnds(c.in), c.out);
}

}  // namespace
