// The Diagnostic Trouble Codes page: 30 framed indicators in six columns and five
// rows (index = 6 * row + column) and the Clear button.
#include "gui/controls.h"
#include "gui/main_frame.h"

using namespace voka;

void DVM_OSX_MainFrame::BuildTroubleCodePage() {
    wxWindow* const page = Panel4;
    Button7 = MakeButton(page, VOKA_ID(ID_BUTTON7), "\nClear\n", wxPoint(385, 492), wxSize(128, 57));

    // Panel id of each trouble-code index: column 0 of rows 1 to 4 carries ID_PANEL11 to
    // ID_PANEL14, the other columns continue from ID_PANEL15.
    struct PanelId {
        const long* id;
        int number;
    };
#define VOKA_P(n) {&ID_PANEL##n, n}
    const PanelId panels[30] = {
        VOKA_P(5),  VOKA_P(6),  VOKA_P(7),  VOKA_P(8),  VOKA_P(9),  VOKA_P(10),
        VOKA_P(11), VOKA_P(15), VOKA_P(16), VOKA_P(17), VOKA_P(18), VOKA_P(19),
        VOKA_P(12), VOKA_P(20), VOKA_P(21), VOKA_P(22), VOKA_P(23), VOKA_P(24),
        VOKA_P(13), VOKA_P(25), VOKA_P(26), VOKA_P(27), VOKA_P(28), VOKA_P(29),
        VOKA_P(14), VOKA_P(30), VOKA_P(31), VOKA_P(32), VOKA_P(33), VOKA_P(34),
    };
#undef VOKA_P
    const long* const label_ids[30] = {
        &ID_STATICTEXT1,  &ID_STATICTEXT2,  &ID_STATICTEXT3,  &ID_STATICTEXT4,  &ID_STATICTEXT5,
        &ID_STATICTEXT6,  &ID_STATICTEXT7,  &ID_STATICTEXT8,  &ID_STATICTEXT9,  &ID_STATICTEXT10,
        &ID_STATICTEXT11, &ID_STATICTEXT12, &ID_STATICTEXT13, &ID_STATICTEXT14, &ID_STATICTEXT15,
        &ID_STATICTEXT16, &ID_STATICTEXT17, &ID_STATICTEXT18, &ID_STATICTEXT19, &ID_STATICTEXT20,
        &ID_STATICTEXT21, &ID_STATICTEXT22, &ID_STATICTEXT23, &ID_STATICTEXT24, &ID_STATICTEXT25,
        &ID_STATICTEXT26, &ID_STATICTEXT27, &ID_STATICTEXT28, &ID_STATICTEXT29, &ID_STATICTEXT30,
    };
    // Creation order: the first row, the first column, then the rest row by row.
    const int order[30] = {0, 1, 2, 3, 4, 5, 6, 12, 18, 24, 7, 8, 9, 10, 11, 13, 14, 15,
                           16, 17, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29};
    for (int i : order) {
        const int row = i / 6, column = i % 6;
        const wxPoint pos(35 + 140 * column, (i == 2 ? 16 : 15) + 95 * row);
        PanelError[i] = new wxPanel(page, *panels[i].id, pos, wxSize(130, 85), wxBORDER_SIMPLE | wxTAB_TRAVERSAL,
                                    wxString::Format("ID_PANEL%d", panels[i].number));
        StaticTextError[i] = new wxStaticText(PanelError[i], *label_ids[i], Tr("Label"), wxPoint(12, 12),
                                              wxDefaultSize, 0, wxString::Format("ID_STATICTEXT%d", i + 1));
    }
}
