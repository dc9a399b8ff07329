// Text, number and clock helpers. All reentrant; numbers use the classic locale.
#pragma once

#include <cstdint>
#include <string>

std::string ByteToHexStdString(unsigned char b);
std::string ByteArrayToHexStdString(const unsigned char* bytes, int n);
std::string ByteArrayToStdString(const unsigned char* bytes, int n);
std::string ByteArrayToStdStringEx(const unsigned char* bytes, int n);
double StdStringToDouble(const std::string& text);
std::string DoubleToString(double x);
std::string DoubleToStringEx(double x, int p);
std::string IntToStdString(int v);
std::string UInt64ToStdString(uint16_t v);
std::string CurrentTime();
std::string CurrentDateTimeWithoutMilli();
void remove_carriage_return(std::string& text);
uint64_t monotonicTimeNanos();
// Monotonic milliseconds (for timers).
int64_t monotonicTimeMillis();
