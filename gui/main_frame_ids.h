// The main window's identifiers: the list lives beside the worker, which names controls
// by these identifiers without knowing their widgets.
#pragma once

#include "worker/frame_id_list.h"
