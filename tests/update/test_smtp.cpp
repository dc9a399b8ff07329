// The mail client and the report job's send against a local SMTP server with STARTTLS
// and a test CA.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "email.h"
#include "karvo.h"
#include "report_job.h"
#include "report_text.h"
#include "smtp_fixture.h"

namespace {

using testmail::CaptureOutput;
using testmail::EnvGuard;
using testmail::Exists;
using testmail::ReadFile;
using testmail::ScratchDir;
using testmail::SmtpServer;

// This equals the VOKA_REPORT_FROM value in SetSettings. The jobs here log in with VOKA_SMTP_USER
// unset, and the server is given this name as its login.
const char* const kLogin = "reports@voka.example";
const char* const kPassword = "Thr0waway-pw-7c1e9b";

// The certificates are made once for the whole suite, while the output folder, the settings and
// the server belong to one test. Tests call StartServer, send through RunSend or directly through
// Email, and then read what the server wrote into the output folder.
class SmtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs_ = new ScratchDir;
        // The outcome is only stored here. SetUp asserts it, so each test reports missing
        // certificates as its own failure.
        certs_ok_ = testmail::MakeCertificates(certs_->path, "good", "IP:127.0.0.1") &&
                    testmail::MakeCertificates(certs_->path, "other", "IP:127.0.0.1");
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(certs_ok_) << "openssl could not make the test certificates";
        ::mkdir(out.path.c_str(), 0700);
    }

    // Starts a server: "good" (test CA), "other" (a CA the client does not trust) or
    // "plain" (no STARTTLS), and points the settings at it.
    void StartServer(const std::string& kind) {
        SmtpServer::Options o;
        o.outdir = out.path;
        // A "plain" server gets no certificate, key, login or password. For the other kinds the
        // file names are built from the kind, so "good" takes goodserver.pem and goodserver.key.
        if (kind != "plain") {
            o.cert = (*certs_) / (kind + "server.pem");
            o.key = (*certs_) / (kind + "server.key");
            o.login = kLogin;
            o.password = kPassword;
        }
        server = std::make_unique<SmtpServer>();
        ASSERT_TRUE(server->Start(o)) << "the SMTP server did not start";
        // Comes after Start because the settings need the port of the running server. It also puts
        // back every setting that an earlier case changed, so a test makes its own changes after
        // StartServer.
        SetSettings();
    }

    // Every mail setting valid for the running server.
    void SetSettings() {
        env.Set("VOKA_SMTP_HOST", "127.0.0.1");
        env.Set("VOKA_SMTP_PORT", std::to_string(server->port));
        env.Set("VOKA_REPORT_FROM", "reports@voka.example");
        env.Set("VOKA_REPORT_TO", "support@voka.example");
        env.Set("VOKA_SMTP_USER", nullptr);
        env.Set("VOKA_SMTP_PASSWORD", kPassword);
        env.Set("VOKA_SMTP_PASSWORD_FILE", nullptr);
        // The client is given the "good" CA whatever server runs, and this is what makes the
        // "other" server untrusted.
        env.Set("VOKA_SMTP_CA_FILE", (*certs_) / "goodca.pem");
    }

    std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(server->port); }

    // A report job that sends, with its statuses and pauses recorded.
    bool RunSend(const ReportRequest& request) {
        // Each run starts with an empty list, so the events can be compared with kSendOk or
        // kSendFail even after several runs in one test.
        events.clear();
        return RunReportJob(
            karvo, request, ReportUnitHistory(),
            [this](const std::string& text, ReportStatusColour colour) {
                // The colour becomes part of the recorded text, and a colour other than green or
                // red is written as black. The pause callback below only records its length, so a
                // 10000 ms pause costs the test no time.
                events.push_back(text + (colour == ReportStatusColour::Green ? " [green]"
                                         : colour == ReportStatusColour::Red ? " [red]" : " [black]"));
            },
            [this](unsigned ms) { events.push_back("sleep " + std::to_string(ms)); });
    }

    static ReportRequest Request() {
        ReportRequest r;
        r.send = true;
        // The note mixes a line feed and a lone carriage return on purpose. Both have to arrive as
        // CR LF.
        r.user_note = "first line\nsecond line\rthird line";
        r.email = "ann@example.org";
        r.first_name = "Ann";
        r.last_name = "Lee";
        r.country = "Finland";
        r.screen_size = {1920, 1080};
        r.os_description = "Debian GNU/Linux 12 (bookworm)";
        return r;
    }

    // Messages are numbered from 1 in the output folder: 1.eml is the first message as it came
    // over the wire, 1.env its envelope, with the sender first and then the recipients.
    std::string Message(int n) const { return ReadFile(out / (std::to_string(n) + ".eml")); }
    std::string Envelope(int n) const { return ReadFile(out / (std::to_string(n) + ".env")); }
    bool Received(int n) const { return Exists(out / (std::to_string(n) + ".eml")); }

    static ScratchDir* certs_;
    static bool certs_ok_;
    // Members are destroyed in reverse order, so the server goes before the settings and the
    // folder it writes to.
    ScratchDir out;
    EnvGuard env;
    std::unique_ptr<SmtpServer> server;
    Karvo karvo;  // no line: nothing connected
    std::vector<std::string> events;
};

ScratchDir* SmtpTest::certs_ = nullptr;
bool SmtpTest::certs_ok_ = false;

// A job reports progress, then its result, then pauses. The pause is the same after a success and
// after a failure.
const std::vector<std::string> kSendOk = {"Send -> In progress... [black]", "Send -> OK [green]", "sleep 10000"};
const std::vector<std::string> kSendFail = {"Send -> In progress... [black]", "Send -> FAIL [red]", "sleep 10000"};

TEST_F(SmtpTest, AcceptedMessageHeadersBodyAndEnvelope) {
    StartServer("good");
    // The server removes one leading dot from every line (RFC 5321 4.5.2), so these lines
    // arrive whole only when the transfer dot-stuffed them; a lone dot would end the data.
    const std::string body = "Line 1\nLine 2\r\n.leading dot\r\n..two dots\r\n.\r\nJ\xC3\xBCrgen\r\nend";
    EmailAddress sender("reports@voka.example", kReportProductLine);
    // The recipient has no name, so its header carries the bare address without angle brackets,
    // and To-Name is read back as empty.
    EmailAddress recipient;
    recipient.address = "support@voka.example";
    // The quotes inside the name have to be escaped with backslashes in the Cc header and come
    // back as plain quotes in Cc-Name.
    EmailAddress copy("ann@example.org", "Ann \"A\" Lee");
    Email email(sender, recipient, "NAME: N/A; SW: N/A; SN: N/A", body, copy);
    ASSERT_EQ(email.send(Url(), kLogin, kPassword), 0);
    ASSERT_TRUE(Received(1));

    // The copy address needs a place in the envelope as well as in the Cc header, because the
    // server delivers by the envelope alone.
    EXPECT_EQ(Envelope(1), "reports@voka.example\nsupport@voka.example\nann@example.org\n");
    const std::string m = Message(1);
    const std::regex headers(
        "Date: \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
        "To:  support@voka\\.example\r\n"
        "From: \"VOKA Control Dororav BETA v1\\.1\" <reports@voka\\.example>\r\n"
        "Cc: \"Ann \\\\\"A\\\\\" Lee\" <ann@example\\.org>\r\n"
        "Message-ID: <\\d{14}[0-9A-Za-z]{23}@voka\\.example>\r\n"
        "Subject: NAME: N/A; SW: N/A; SN: N/A\r\n"
        "MIME-Version: 1\\.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n");
    std::smatch match;
    // match_continuous ties the match to the first byte, so nothing may stand before the Date
    // header and the order of the headers is fixed too.
    ASSERT_TRUE(std::regex_search(m, match, headers, std::regex_constants::match_continuous)) << m;
    EXPECT_EQ(m.substr(match.length()),
              "Line 1\r\nLine 2\r\n.leading dot\r\n..two dots\r\n.\r\nJ=C3=BCrgen\r\nend=\r\n");

    // What a mail program reads: the body with CR LF line ends, the names as given.
    EXPECT_EQ(ReadFile(out / "1.body"), "Line 1\r\nLine 2\r\n.leading dot\r\n..two dots\r\n.\r\nJ\xC3\xBCrgen\r\nend");
    const auto h = testmail::ReadDecodedHeaders(out / "1.hdr");
    EXPECT_EQ(h.at("Defects"), "0");
    EXPECT_EQ(h.at("Cc-Name"), "Ann \"A\" Lee");
    EXPECT_EQ(h.at("From-Name"), kReportProductLine);
    EXPECT_EQ(h.at("To-Name"), "");
    EXPECT_EQ(h.at("To-Address"), "support@voka.example");
    EXPECT_EQ(h.at("Content-Type"), "text/plain");
    EXPECT_EQ(h.at("Charset"), "utf-8");
}

TEST_F(SmtpTest, ReportJobSendsTheReportWithItsCopy) {
    StartServer("good");
    EXPECT_TRUE(RunSend(Request()));
    EXPECT_EQ(events, kSendOk);
    ASSERT_TRUE(Received(1));
    EXPECT_EQ(Envelope(1), "reports@voka.example\nsupport@voka.example\nann@example.org\n");
    const std::string m = Message(1);
    EXPECT_NE(m.find("\r\nCc: \"Ann Lee\" <ann@example.org>\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nSubject: NAME: N/A; SW: N/A; SN: N/A\r\nMIME-Version: 1.0\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nVOKA Control Dororav BETA v1.1\r\n"),
              std::string::npos) << m;
    EXPECT_NE(m.find("\r\nUser note:\r\nfirst line\r\nsecond line\r\nthird line\r\nEnd of user note\r\n"),
              std::string::npos) << m;
    // The report ends without a line end, hence the soft break after its last word.
    const std::string end = "\r\n\r\nEnd of report=\r\n";
    ASSERT_GT(m.size(), end.size());
    EXPECT_EQ(m.substr(m.size() - end.size()), end);
    EXPECT_EQ(m.find(kPassword), std::string::npos);
    const std::string body = ReadFile(out / "1.body");
    // The product line has 30 characters and its CR LF two more, which makes 32. The ending
    // checked below is 4 characters of line ends and 13 of text, 17 in all.
    EXPECT_EQ(body.compare(0, 32, "VOKA Control Dororav BETA v1.1\r\n"), 0) << body;
    EXPECT_EQ(body.substr(body.size() - 17), "\r\n\r\nEnd of report");
}

TEST_F(SmtpTest, TwoMessagesDifferInTheirMessageId) {
    StartServer("good");
    for (int i = 0; i < 2; ++i) {
        Email email(EmailAddress("reports@voka.example", "n"), EmailAddress("support@voka.example", ""), "s", "b",
                    EmailAddress("ann@example.org", "a"));
        ASSERT_EQ(email.send(Url(), kLogin, kPassword), 0);
    }
    const std::regex id("\r\nMessage-ID: <([^>]*)>\r\n");
    std::smatch a, b;
    // The match objects hold iterators into the searched text, so both messages are kept in named
    // strings that live as long as the matches.
    const std::string m1 = Message(1), m2 = Message(2);
    ASSERT_TRUE(std::regex_search(m1, a, id));
    ASSERT_TRUE(std::regex_search(m2, b, id));
    // The first 14 characters are digits that may differ by themselves, so only the part after
    // them is compared.
    EXPECT_NE(a[1].str().substr(14), b[1].str().substr(14));
}

TEST_F(SmtpTest, TransportFaultsFail) {
    const struct {
        const char* name;
        const char* server;
        std::function<void(EnvGuard&)> change;
    } cases[] = {
        {"wrong password", "good", [](EnvGuard& e) { e.Set("VOKA_SMTP_PASSWORD", "not-the-password"); }},
        {"server without STARTTLS", "plain", [](EnvGuard&) {}},
        {"untrusted certificate", "other", [](EnvGuard&) {}},
        {"system anchors only", "good", [](EnvGuard& e) { e.Set("VOKA_SMTP_CA_FILE", nullptr); }},
        {"wrong host name", "good", [](EnvGuard& e) { e.Set("VOKA_SMTP_HOST", "localhost"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.server);
        // Has to follow StartServer, which writes all settings anew and would undo the change.
        c.change(env);
        CaptureOutput capture(out.path);
        EXPECT_FALSE(RunSend(Request()));
        capture.Restore();
        EXPECT_EQ(events, kSendFail);
        EXPECT_FALSE(Received(1));
        // The curl message shows that the job got as far as the transfer, and was not turned back
        // earlier by a check of its settings.
        EXPECT_NE(capture.Err().find("curl_easy_perform() failed: "), std::string::npos) << capture.Err();
        server->Stop();
    }
}

TEST_F(SmtpTest, LongBodyArrivesWhole) {
    StartServer("good");
    std::string body;
    for (int i = 0; body.size() < 200 * 1024; ++i)
        body += "line " + std::to_string(i) + " " + std::string(70, 'a' + i % 26) + "\r\n";
    Email email(EmailAddress("reports@voka.example", "n"), EmailAddress("support@voka.example", ""), "long", body,
                EmailAddress("ann@example.org", "a"));
    ASSERT_EQ(email.send(Url(), kLogin, kPassword), 0);
    EXPECT_EQ(ReadFile(out / "1.body"), body);
    for (const std::string& line : testmail::CrLfLines(Message(1))) ASSERT_LE(line.size(), 76u) << line;
}

// Removes the time stamp, which two jobs may take in different seconds.
std::string WithoutReportTime(std::string text) {
    const std::string label = "\r\nTime of report - ";
    const size_t start = text.find(label);
    // The search for the line end starts at start + 2 to skip the CR LF that opens the label. Only
    // the value is erased: with start at 100 and a label of 19 characters, it runs from 119 up to
    // the next CR LF. Text without the label is returned unchanged.
    if (start != std::string::npos) text.erase(start + label.size(), text.find("\r\n", start + 2) - start - label.size());
    return text;
}

// Adds whole pieces until the size is reached, so the result may be longer than asked: 36-byte
// pieces for 204800 bytes give 5689 pieces, or 204804 bytes. The piece must not be empty, or the
// loop would not end.
std::string Repeat(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

TEST_F(SmtpTest, EveryNoteAndNameArrivesAsSaved) {
    StartServer("good");
    std::string cyrillic;  // 600 letters, the alphabet over and over
    for (int i = 0; i < 600; ++i) {
        // Builds two-byte UTF-8 by hand for 0x410 to 0x44F. The first value, 0x410, gives 0xD0
        // 0x90 and the last, 0x44F, gives 0xD1 0x8F.
        const unsigned v = 0x410 + static_cast<unsigned>(i % 64);
        cyrillic += static_cast<char>(0xC0 | (v >> 6));
        cyrillic += static_cast<char>(0x80 | (v & 0x3F));
    }
    const struct {
        const char* name;
        std::string note, first, last;
    } cases[] = {
        {"a 200 KiB note on one line", Repeat("The trigger stops after 200 rounds. ", 200 * 1024), "Ann", "Lee"},
        {"600 Cyrillic letters", cyrillic, "J\xC3\xBCrgen", "Lee"},
        {"blanks, '=', dots and From at line ends and starts", "From the field:\r\n.\r\n..x = y  \r\n\tend\t",
         "J\xC3\xBCrgen", "M\xC3\xBCller-\xD0\x96"},
        {"a name of 300 letters", "note", Repeat("\xD0\x96", 600), "Lee"},
        {"a name with quotes", "note", "J\xC3\xBCrgen \"Jay\"", "O\\Neil"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRequest r = Request();
        r.user_note = c.note;
        r.first_name = c.first;
        r.last_name = c.last;
        EXPECT_TRUE(RunSend(r)) << ReadFile(out / "server.log");
        // The counter moves only with a message that arrived, so after a failed case the later
        // ones still read the right file numbers.
        if (!Received(n + 1)) continue;
        ++n;
        // The same request now goes to a file instead of the mail server, and this saved report is
        // the text the decoded mail has to equal.
        r.send = false;
        r.file_path = out / "report.txt";
        ASSERT_TRUE(RunSend(r));
        const std::string saved = ReadFile(r.file_path);
        ASSERT_NE(saved.find(c.note), std::string::npos);

        // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print both
        // texts, up to 200 KiB each.
        EXPECT_TRUE(WithoutReportTime(ReadFile(out / (std::to_string(n) + ".body"))) == WithoutReportTime(saved))
            << "the decoded body differs from the saved report";
        const auto h = testmail::ReadDecodedHeaders(out / (std::to_string(n) + ".hdr"));
        EXPECT_EQ(h.at("Defects"), "0");
        EXPECT_EQ(h.at("Cc-Name"), c.first + " " + c.last);
        EXPECT_EQ(h.at("Cc-Address"), "ann@example.org");
        EXPECT_EQ(h.at("From-Name"), kReportProductLine);
        EXPECT_EQ(h.at("Subject"), "NAME: N/A; SW: N/A; SN: N/A");
        EXPECT_EQ(h.at("MIME-Version"), "1.0");
        EXPECT_EQ(h.at("Content-Type"), "text/plain");
        EXPECT_EQ(h.at("Charset"), "utf-8");
        EXPECT_EQ(h.at("Transfer-Encoding"), "quoted-printable");

        const std::string m = Message(n);
        // The first blank line ends the headers, and the 4 skips its two CR LF pairs. Headers and
        // body are split because their limits differ: 998 characters for a header line, 76 for a
        // quoted-printable line.
        const size_t body_start = m.find("\r\n\r\n") + 4;
        for (const std::string& line : testmail::CrLfLines(m.substr(0, body_start))) ASSERT_LE(line.size(), 998u);
        for (const std::string& line : testmail::CrLfLines(m.substr(body_start))) ASSERT_LE(line.size(), 76u);
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as less than 0x80.
        for (char ch : m) ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << "an 8-bit byte on the wire";
    }
}

// What a mail program shows is what was typed: an encoded word typed into a name or
// entering the subject is text, and a long plain name is folded, not one long line.
// "Cc-Name" is the name as RFC 2047 reads it (email.header). The default policy's
// address parser keeps the blank between two adjacent encoded words of a display name
// (Python 3.11), so "Cc-Display" is compared where the name goes as one word or plain.
TEST_F(SmtpTest, NamesAndSubjectArriveAsTyped) {
    StartServer("good");
    const struct {
        const char* name;
        std::string first, last;
        // Tells whether Cc-Display is compared as well. It is false where the name may be split
        // over several words.
        bool one_word;
    } cases[] = {
        {"an encoded word as the first name", "=?UTF-8?B?SGFja2Vk?=", "Lee", true},
        {"encoded words in both names", "=?ISO-8859-1?Q?J=FCrgen?=", "=?utf-8?q?M=C3=BCller?=", false},
        {"an encoded word inside a name", "Ann =?UTF-8?B?SGFja2Vk?= x", "Lee", true},
        {"an encoded word beside letters outside ASCII", "J\xC3\xBCrgen =?UTF-8?B?SGFja2Vk?=", "Lee", true},
        {"a plain name of 300 letters", std::string(300, 'n'), "Lee", false},
        {"a plain name of 70 letters", std::string(70, 'n'), "", true},
        {"a plain name with blanks over the line", Repeat("Ann Lee ", 80), "Lee", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRequest r = Request();
        r.first_name = c.first;
        r.last_name = c.last;
        EXPECT_TRUE(RunSend(r)) << ReadFile(out / "server.log");
        if (!Received(n + 1)) continue;
        ++n;
        const auto h = testmail::ReadDecodedHeaders(out / (std::to_string(n) + ".hdr"));
        EXPECT_EQ(h.at("Defects"), "0");
        EXPECT_EQ(h.at("Cc-Name"), c.first + " " + c.last);
        if (c.one_word) {
            EXPECT_EQ(h.at("Cc-Display"), c.first + " " + c.last);
        }
        EXPECT_EQ(h.at("Cc-Address"), "ann@example.org");
        const std::string m = Message(n);
        // The limit here is 78, the length at which header lines should be folded. The name of 300
        // letters has no blank to fold at and still has to keep to it.
        for (const std::string& line : testmail::CrLfLines(m.substr(0, m.find("\r\n\r\n"))))
            EXPECT_LE(line.size(), 78u) << line;
    }

    // A device text in the subject.
    const std::string subject = "NAME: KARVO; SW: =?UTF-8?B?SGFja2Vk?=; SN: =?x?q?y?=";
    // Sent through Email directly, because a job with no device connected always has "N/A" in its
    // subject.
    Email email(EmailAddress("reports@voka.example", kReportProductLine), EmailAddress("support@voka.example", ""),
                subject, "b", EmailAddress("ann@example.org", "=?UTF-8?B?SGFja2Vk?="));
    ASSERT_EQ(email.send(Url(), kLogin, kPassword), 0);
    ASSERT_TRUE(Received(n + 1));
    const auto h = testmail::ReadDecodedHeaders(out / (std::to_string(n + 1) + ".hdr"));
    EXPECT_EQ(h.at("Subject"), subject);
    EXPECT_EQ(h.at("Cc-Display"), "=?UTF-8?B?SGFja2Vk?=");
    EXPECT_EQ(h.at("Defects"), "0");
}

// An address the server would refuse, or one it could only take as eight-bit text, is
// refused before the connection, with the reason on standard error.
TEST_F(SmtpTest, OverlongOrNonAsciiAddressIsRefusedBeforeConnecting) {
    StartServer("good");
    // "@example.org" has 12 characters, so the first address is 1000 long and the second 255, just
    // one over the limit of 254.
    const struct {
        std::string email;
        const char* reason;
    } cases[] = {
        {std::string(988, 'a') + "@example.org", "longer than 254 characters"},
        {std::string(243, 'a') + "@example.org", "longer than 254 characters"},
        {"j\xC3\xBCrgen@example.org", "outside ASCII"},
        {"ann@b\xC3\xBC.example", "outside ASCII"},
    };
    for (const auto& c : cases) {
        // Traces the length, since the address itself may be a thousand characters.
        SCOPED_TRACE(c.email.size());
        ReportRequest r = Request();
        r.email = c.email;
        CaptureOutput capture(out.path);
        EXPECT_FALSE(RunSend(r));
        capture.Restore();
        EXPECT_EQ(events, kSendFail);
        const std::string err = capture.Err();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("e-mail"), std::string::npos) << err;
        // One line end means one message: the reason is given once and no second error follows it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("curl_easy_perform"), std::string::npos) << err;
        EXPECT_FALSE(Received(1));
    }

    // The client itself refuses such an address, whoever built the message.
    Email email(EmailAddress("reports@voka.example", "n"), EmailAddress("support@voka.example", ""), "s", "b",
                EmailAddress(std::string(300, 'a') + "@example.org", "a"));
    CaptureOutput capture(out.path);
    EXPECT_NE(email.send(Url(), kLogin, kPassword), 0);
    capture.Restore();
    EXPECT_NE(capture.Err().find("copy address is longer than 254 characters"), std::string::npos) << capture.Err();
    EXPECT_FALSE(Received(1));
}

TEST_F(SmtpTest, PasswordNeverInTheOutputWithTracesOn) {
    StartServer("good");
    env.Set("VOKA_TRACE", "1");
    const struct {
        const char* name;
        const char* password;
        bool ok;
    } cases[] = {{"accepted", kPassword, true}, {"refused", "Thr0waway-other-91d2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.Set("VOKA_SMTP_PASSWORD", c.password);
        CaptureOutput capture(out.path);
        EXPECT_EQ(RunSend(Request()), c.ok);
        capture.Restore();
        // Both streams are joined, so a password is found whichever one it was written to.
        const std::string all = capture.Out() + capture.Err();
        EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
        EXPECT_EQ(all.find(c.password), std::string::npos) << all;
        // This is the beginning that both passwords share, so a password printed only in part is
        // caught too.
        EXPECT_EQ(all.find("Thr0waway"), std::string::npos) << all;
    }
}

TEST_F(SmtpTest, PasswordFileMustBePrivateAndWins) {
    StartServer("good");
    const std::string file = out / "password";
    // The variable holds a wrong password, so a message that gets through proves that the file was
    // used.
    env.Set("VOKA_SMTP_PASSWORD", "wrong-when-the-file-is-used");
    env.Set("VOKA_SMTP_PASSWORD_FILE", file);
    // One line end after the password, LF or CR LF, is dropped. A second one is not, and a file
    // with nothing but a line end fails. Modes 0400 and 0600 pass, while a bit for group or others
    // is refused even when the content is right.
    const struct {
        mode_t mode;
        std::string content;
        bool ok;
    } cases[] = {
        {0640, std::string(kPassword) + "\n", false}, {0604, std::string(kPassword) + "\n", false},
        {0660, std::string(kPassword) + "\n", false}, {0400, std::string(kPassword) + "\n", true},
        {0600, std::string(kPassword) + "\n", true},  {0600, std::string(kPassword) + "\r\n", true},
        {0600, std::string(kPassword), true},         {0600, std::string(kPassword) + "\n\n", false},
        {0600, "\n", false},
    };
    int received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " " << c.content.size());
        ::unlink(file.c_str());
        // The file of the case before is removed first, because one left with mode 0400 could not
        // be opened for writing by an ordinary user.
        testmail::WriteFile(file, c.content, c.mode);
        CaptureOutput capture(out.path);
        EXPECT_EQ(RunSend(Request()), c.ok);
        capture.Restore();
        if (c.ok) ++received;
        // Looks one number past the successes so far, so a refused case that still sent its mail
        // would be noticed.
        EXPECT_EQ(Received(received + 1), false);
        EXPECT_EQ(capture.Err().find(kPassword), std::string::npos);
        // The mask 077 keeps the group and other bits: 0640 leaves 040 and gets the checks below,
        // while 0600 leaves 0. Failures caused by the content are therefore not expected to speak
        // of the mode.
        if (!c.ok && (c.mode & 077)) {
            // The setting, the file's mode and the mode it needs, on one line.
            const std::string err = capture.Err();
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            EXPECT_NE(err.find("VOKA_SMTP_PASSWORD_FILE"), std::string::npos) << err;
            EXPECT_NE(err.find(std::string("(mode ") + mode + ")"), std::string::npos) << err;
            EXPECT_NE(err.find("needs mode 0600"), std::string::npos) << err;
            EXPECT_NE(err.find("no group or other permission bits"), std::string::npos) << err;
            EXPECT_EQ(err.find("missing or malformed"), std::string::npos) << err;
            // The message names the setting but must not show the path it holds.
            EXPECT_EQ(err.find(file), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    EXPECT_TRUE(Received(received));

    ::unlink(file.c_str());  // a file that is not there
    CaptureOutput capture(out.path);
    EXPECT_FALSE(RunSend(Request()));
    capture.Restore();
    EXPECT_NE(capture.Err().find("VOKA_SMTP_PASSWORD_FILE"), std::string::npos);
    EXPECT_NE(capture.Err().find("No such file"), std::string::npos) << capture.Err();

    // A link to a private file, and a folder, are refused for what they are.
    testmail::WriteFile(out / "real", std::string(kPassword) + "\n", 0600);
    // The link takes the place of the file removed above. Its target has mode 0600 and the right
    // password, so only the link itself can be the reason for the refusal.
    ASSERT_EQ(::symlink((out / "real").c_str(), file.c_str()), 0);
    const struct {
        std::string path;
        const char* reason;
    } kinds[] = {{file, "symbolic link"}, {out.path, "not a regular file"}};
    for (const auto& k : kinds) {
        env.Set("VOKA_SMTP_PASSWORD_FILE", k.path);
        CaptureOutput c(out.path);
        EXPECT_FALSE(RunSend(Request()));
        c.Restore();
        EXPECT_NE(c.Err().find(k.reason), std::string::npos) << c.Err();
        EXPECT_NE(c.Err().find("VOKA_SMTP_PASSWORD_FILE"), std::string::npos) << c.Err();
    }
}

TEST_F(SmtpTest, MissingOrMalformedSettingFailsNamingItNotItsValue) {
    StartServer("good");
    // Each case spoils one setting. The ports 0 and 65536 lie just outside the valid range of 1 to
    // 65535, and "25x" starts with a number but does not end with one.
    const struct {
        const char* setting;
        const char* value;  // nullptr: unset
    } cases[] = {
        {"VOKA_SMTP_HOST", nullptr},
        {"VOKA_SMTP_HOST", "127.0.0.1/evilpath"},
        {"VOKA_SMTP_HOST", "127.0.0.1:25"},
        {"VOKA_SMTP_PORT", "0"},
        {"VOKA_SMTP_PORT", "65536"},
        {"VOKA_SMTP_PORT", "25x"},
        {"VOKA_SMTP_PORT", ""},
        {"VOKA_REPORT_FROM", nullptr},
        {"VOKA_REPORT_FROM", "evil value@voka.example"},
        {"VOKA_REPORT_TO", nullptr},
        {"VOKA_REPORT_TO", "evilvalue@a.example,evilvalue@b.example"},
        {"VOKA_REPORT_TO", "<evilvalue@voka.example>"},
        {"VOKA_SMTP_USER", ""},
        {"VOKA_SMTP_PASSWORD", nullptr},
        {"VOKA_SMTP_PASSWORD", ""},
        {"VOKA_SMTP_CA_FILE", "/nonexistent/evilvalue.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "=" + (c.value ? c.value : "(unset)"));
        // Puts back what the case before changed, so that a single setting is wrong in each pass.
        SetSettings();
        env.Set(c.setting, c.value);
        CaptureOutput capture(out.path);
        EXPECT_FALSE(RunSend(Request()));
        capture.Restore();
        EXPECT_EQ(events, kSendFail);
        const std::string err = capture.Err();
        EXPECT_NE(err.find(c.setting), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // An unset value cannot be searched for, and an empty one would be found in any text.
        if (c.value && *c.value) {
            EXPECT_EQ(err.find(c.value), std::string::npos) << err;
        }
        // Several values carry this word, so quoting even a part of one is noticed.
        EXPECT_EQ(err.find("evil"), std::string::npos) << err;
        EXPECT_FALSE(Received(1));
    }
}

TEST_F(SmtpTest, CopyAddressMustBeOnePlainAddress) {
    StartServer("good");
    // A copy address may not be empty, lack a domain, carry a display name or list two addresses.
    // The third case holds a CR LF followed by an SMTP command, which must not reach the server.
    for (const char* copy : {"", "ann", "ann@example.org>\r\nRCPT TO:<x@y.example", "a@b.example, c@d.example",
                             "Ann <ann@example.org>"}) {
        SCOPED_TRACE(copy);
        ReportRequest r = Request();
        r.email = copy;
        CaptureOutput capture(out.path);
        EXPECT_FALSE(RunSend(r));
        capture.Restore();
        EXPECT_EQ(events, kSendFail);
        EXPECT_FALSE(Received(1));
    }
}

TEST_F(SmtpTest, SmtpIsTheOnlyProtocol) {
    StartServer("good");
    // The message itself is valid, so the URL is the only reason left for a refusal.
    Email email(EmailAddress("reports@voka.example", "n"), EmailAddress("support@voka.example", ""), "s", "b",
                EmailAddress("ann@example.org", "a"));
    // The first element is spelled out as std::string because a braced list in a range-for needs
    // one common type, and the other two are strings already.
    for (const std::string& url : {std::string("file:///etc/passwd"), "smtps://127.0.0.1:" + std::to_string(server->port),
                                  "http://127.0.0.1:" + std::to_string(server->port)}) {
        CaptureOutput capture(out.path);
        EXPECT_NE(email.send(url, kLogin, kPassword), 0) << url;
    }
    EXPECT_FALSE(Received(1));
}

}  // namespace
