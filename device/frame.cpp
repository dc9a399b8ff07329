// Request and reply frames.
#include "karvo.h"

unsigned char Karvo::WriteData(const unsigned char*, int) { return 2; }
unsigned char Karvo::ReadData(unsigned char, unsigned char*, unsigned int) { return 1; }
