/*
 * Turns bytes into text, converts numbers to and from text, and reads the clocks. Number
 * conversions use the classic locale, so a changed global locale cannot alter the decimal point or
 * group digits. Elapsed time comes from the monotonic clock, which setting the system time does
 * not move, while the date and time texts use local wall time.
 */
#include "helpers.h"

#include <ctime>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

std::ostringstream ClassicStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

std::string FormatLocalTime(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the caller's own tm instead of the buffer that localtime shares between threads.
    if (localtime_r(&now, &local) == nullptr) return std::string();
    char buffer[80];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

uint64_t RawMonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

std::string ByteToHexStdString(unsigned char b) {
    std::string s(2, '0');
    s[0] = kHexDigits[b / 16];
    s[1] = kHexDigits[b % 16];
    return s;
}

// Pairs are joined by dashes without a trailing one: AB 04 56 gives "AB-04-56". Null or a count
// below 1 gives an empty text.
std::string ByteArrayToHexStdString(const unsigned char* bytes, int n) {
    std::string s;
    if (bytes == nullptr || n <= 0) return s;
    s.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        if (i > 0) s += '-';
        s += ByteToHexStdString(bytes[i]);
    }
    return s;
}

std::string ByteArrayToStdString(const unsigned char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// Stops at the first NUL or after n bytes, so the field needs no terminator.
std::string ByteArrayToStdStringEx(const unsigned char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return std::string();
    int len = 0;
    while (len < n && bytes[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
}

double StdStringToDouble(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // Only a text that does not begin with a number fails and yields 0; "12abc" passes as 12,
    // since the rest is not looked at.
    if (in.fail() || in.bad()) {
        value = 0;
        std::cout << "Conversion error on: " << text << std::endl;
    }
    std::ostringstream line = ClassicStream();
    line << "Converted \"" << text << "\" to: " << value;
    std::cout << line.str() << std::endl;
    return value;
}

std::string DoubleToString(double x) { return DoubleToStringEx(x, 5); }

std::string DoubleToStringEx(double x, int p) {
    std::ostringstream out = ClassicStream();
    out.setf(std::ios::fixed, std::ios::floatfield);
    // A negative precision is treated as 0 decimals.
    out.precision(p < 0 ? 0 : p);
    out << x;
    return out.str();
}

std::string IntToStdString(int v) {
    std::ostringstream out = ClassicStream();
    out << v;
    return out.str();
}

// The parameter is 16 bits wide despite the name, so 65536 would arrive as 0.
std::string UInt64ToStdString(uint16_t v) {
    std::ostringstream out = ClassicStream();
    out << static_cast<unsigned>(v);
    return out.str();
}

std::string CurrentTime() { return FormatLocalTime("%X"); }

std::string CurrentDateTimeWithoutMilli() { return FormatLocalTime("%Y-%m-%d %X"); }

void remove_carriage_return(std::string& text) {
    // Removes one '\r' at most, and only at the very end.
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

uint64_t monotonicTimeNanos() {
    const uint64_t now = RawMonotonicNanos();
    // The first call's own reading is the start, so it returns 0. The initialisation is
    // thread-safe; a concurrent first call that read the clock a little earlier gets 0.
    static const uint64_t start = now;
    return now > start ? now - start : 0;
}

// Counts from the clock's own origin, not from the first call as monotonicTimeNanos does, so the
// two must not be compared.
int64_t monotonicTimeMillis() { return static_cast<int64_t>(RawMonotonicNanos() / 1000000ull); }
