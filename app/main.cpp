// Entry point: the toolkit's entry creates the application object.
#include "app/app.h"

wxIMPLEMENT_APP(DVM_OSX_App);
