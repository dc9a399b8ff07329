// Control identifiers as the worker names them. The main window and the calibration
// wizard take the same values for their own identifiers, so an identifier posted by the
// worker finds its widget on the window's side. All are allocated from the toolkit's id
// counter in declaration order, the window's first, then the wizard's, whichever
// translation unit asks first.
#pragma once

#include <string>

#include "worker/frame_id_list.h"

// The main window's identifiers (the same names as the window's static members).
struct FrameIds {
#define VOKA_FRAME_ID_DECLARE(name) static const long name;
    VOKA_MAIN_FRAME_IDS(VOKA_FRAME_ID_DECLARE)
#undef VOKA_FRAME_ID_DECLARE
};

// The calibration wizard's identifiers. Its step button, close button, instruction text
// and picture share names with controls of the main window but are other controls.
#define VOKA_SELCONF_IDS(X) \
    X(ID_BUTTON1)           \
    X(ID_BUTTON2)           \
    X(ID_STATICTEXT4)       \
    X(ID_TOGGLEBUTTON1)     \
    X(ID_TOGGLEBUTTON2)     \
    X(ID_STATICBITMAP1)     \
    X(ID_PANEL3)            \
    X(ID_PANEL2)            \
    X(ID_STATICTEXT1)       \
    X(ID_STATICTEXT2)       \
    X(ID_STATICTEXT3)       \
    X(ID_STATICTEXT5)       \
    X(ID_PANEL1)

struct SelConfIds {
#define VOKA_FRAME_ID_DECLARE(name) static const long name;
    VOKA_SELCONF_IDS(VOKA_FRAME_ID_DECLARE)
#undef VOKA_FRAME_ID_DECLARE
};

// Positions in the two lists.
enum FrameIdIndex {
#define VOKA_FRAME_ID_INDEX(name) kFrame_##name,
    VOKA_MAIN_FRAME_IDS(VOKA_FRAME_ID_INDEX)
#undef VOKA_FRAME_ID_INDEX
    kFrameIdCount
};
enum SelConfIdIndex {
#define VOKA_FRAME_ID_INDEX(name) kSelConf_##name,
    VOKA_SELCONF_IDS(VOKA_FRAME_ID_INDEX)
#undef VOKA_FRAME_ID_INDEX
    kSelConfIdCount
};

// Identifier k of the main window's list (0-based, declaration order) and of the
// wizard's list. Both tables are filled on the first call of either function, so static
// initialisers in any order get the same values.
long FrameIdAt(int k);
long SelConfIdAt(int k);
int FrameIdCount();
int SelConfIdCount();

// The main window's identifier named `name` ("ID_STATICTEXT43"); 0 for no such name.
long FrameIdByName(const std::string& name);
