// The numbered command set.
#include "karvo.h"

int Karvo::Command(K_Command) { return 2; }
