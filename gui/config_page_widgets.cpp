#include "gui/config_page_widgets.h"

#include <cstdio>
#include <iterator>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include "worker/frame_ids.h"

namespace voka {

namespace {

// Written to the captions by ApplyConfigPage and compared with them by ReadConfigPage, so both
// must use this one value or a grey page would read back as black.
const wxColour kCaptionGrey(171, 171, 171);

// The dynamic_cast makes the result null both when the id is not found and when it belongs to
// another kind of control. With a null root, wxWidgets searches the top-level windows instead.
template <class T>
T* FindById(wxWindow* root, long id) {
    return dynamic_cast<T*>(wxWindow::FindWindowById(id, root));
}

// A null box yields a default PageChoice. The selection is the toolkit's own value, so it is -1
// when nothing is selected.
PageChoice ReadChoice(const wxRadioBox* box) {
    PageChoice c;
    if (box == nullptr) return c;
    c.count = static_cast<int>(box->GetCount());
    c.selection = box->GetSelection();
    c.enabled = box->IsEnabled();
    c.shown = box->IsShown();
    // Bounded by both the box and the array: a box with 3 items fills entries 0 to 2 and leaves
    // the rest at PageChoice's defaults, while items beyond the array are not recorded.
    for (int i = 0; i < c.count && i < static_cast<int>(c.itemEnabled.size()); ++i)
        c.itemEnabled[static_cast<size_t>(i)] = box->IsItemEnabled(static_cast<unsigned>(i));
    return c;
}

// A combo box has no item states to read, so itemEnabled stays as PageChoice sets it.
PageChoice ReadChoice(const wxComboBox* combo) {
    PageChoice c;
    if (combo == nullptr) return c;
    c.count = static_cast<int>(combo->GetCount());
    c.selection = combo->GetSelection();
    c.enabled = combo->IsEnabled();
    c.shown = combo->IsShown();
    return c;
}

// The box's enable state first: enabling it makes all its items sensitive, after which
// the page's item states go on; a disabled box shows none.
void ApplyChoice(wxRadioBox* box, const PageChoice& want) {
    if (box == nullptr) return;
    const int count = static_cast<int>(box->GetCount());
    if (box->IsEnabled() != want.enabled) box->Enable(want.enabled);
    // For a disabled box the wanted item states are not put on the widget; ApplyConfigPage keeps
    // them in w.items, from where EnablePageBox can restore them.
    if (want.enabled) {
        for (int i = 0; i < count && i < static_cast<int>(want.itemEnabled.size()); ++i) {
            const bool on = want.itemEnabled[static_cast<size_t>(i)];
            if (box->IsItemEnabled(static_cast<unsigned>(i)) != on) box->Enable(static_cast<unsigned>(i), on);
        }
    }
    // An unusable selection leaves the control's current one standing. With 3 items, 2 is set,
    // while 3 and -1 are both ignored.
    if (want.selection >= 0 && want.selection < count && box->GetSelection() != want.selection)
        box->SetSelection(want.selection);
    if (box->IsShown() != want.shown) box->Show(want.shown);
}

// Sets selection and enable state only; visibility is left as it is. The range check is the same
// as for a radio box.
void ApplyChoice(wxComboBox* combo, const PageChoice& want) {
    if (combo == nullptr) return;
    const int count = static_cast<int>(combo->GetCount());
    if (want.selection >= 0 && want.selection < count && combo->GetSelection() != want.selection)
        combo->SetSelection(want.selection);
    if (combo->IsEnabled() != want.enabled) combo->Enable(want.enabled);
}

// The item check lets callers name an item the box may not have: item 2 of a box with 2 items is
// ignored. Text is compared after the UTF-8 conversion, so an equal label is not set again.
void SetItemLabel(wxRadioBox* box, unsigned item, const std::string& label) {
    if (box == nullptr || item >= box->GetCount()) return;
    const wxString text = wxString::FromUTF8(label.c_str());
    if (box->GetString(item) != text) box->SetString(item, text);
}

void ShowText(wxStaticText* text, bool show) {
    if (text != nullptr && text->IsShown() != show) text->Show(show);
}

// Each of the wanted member pointers of ConfigPage and ConfigPageWidgets, side by side.
struct RadioPair {
    // Pointers to members, not to objects: they are combined with a given page and widget set at
    // each use, so one constant table serves them all.
    PageChoice ConfigPage::*page;
    wxRadioBox* ConfigPageWidgets::*widget;
};
// The row number is the index into ConfigPageWidgets::items and itemsKnown, whose size of 18
// equals the number of rows here. A new row needs both arrays enlarged, or the loops over this
// table would run past their end. For example, rofControl is row 8, so its states are in items[8].
const RadioPair kRadios[] = {
    {&ConfigPage::precockingMode, &ConfigPageWidgets::precockingMode},
    {&ConfigPage::burst, &ConfigPageWidgets::burst},
    {&ConfigPage::sensitivity, &ConfigPageWidgets::sensitivity},
    {&ConfigPage::batteryProtection, &ConfigPageWidgets::batteryProtection},
    {&ConfigPage::lowBatWarning, &ConfigPageWidgets::lowBatWarning},
    {&ConfigPage::fireSelector, &ConfigPageWidgets::fireSelector},
    {&ConfigPage::boost, &ConfigPageWidgets::boost},
    {&ConfigPage::burstMode, &ConfigPageWidgets::burstMode},
    {&ConfigPage::rofControl, &ConfigPageWidgets::rofControl},
    {&ConfigPage::batteryCell, &ConfigPageWidgets::batteryCell},
    {&ConfigPage::rofStab, &ConfigPageWidgets::rofStab},
    {&ConfigPage::cycleDetection, &ConfigPageWidgets::cycleDetection},
    {&ConfigPage::roundsLimit, &ConfigPageWidgets::roundsLimit},
    {&ConfigPage::sniperDelay, &ConfigPageWidgets::sniperDelay},
    {&ConfigPage::equalizer, &ConfigPageWidgets::equalizer},
    {&ConfigPage::augMode, &ConfigPageWidgets::augMode},
    {&ConfigPage::aug1, &ConfigPageWidgets::aug1},
    {&ConfigPage::aug2, &ConfigPageWidgets::aug2},
};

// The position of `box` in kRadios; -1 for a box that is not one of the page's.
int PageBoxIndex(const ConfigPageWidgets& w, const wxRadioBox* box) {
    // Controls that were not found are null in `w`, so without this check a null box would match
    // the first missing control.
    if (box == nullptr) return -1;
    for (size_t k = 0; k < std::size(kRadios); ++k)
        if (w.*kRadios[k].widget == box) return static_cast<int>(k);
    return -1;
}

}  // namespace

// Saves the item states on the way to disabled and restores them on the way to enabled, because
// the toolkit loses them in between. When the box already has the wanted state, neither the widget
// nor the kept states are touched.
bool EnablePageBox(ConfigPageWidgets& w, wxRadioBox* box, bool enable) {
    if (box == nullptr || box->IsEnabled() == enable) return false;
    const int k = PageBoxIndex(w, box);
    // What an enabled box shows holds: take it before the box goes insensitive.
    if (k >= 0 && box->IsEnabled()) {
        w.items[static_cast<size_t>(k)] = ReadChoice(box).itemEnabled;
        w.itemsKnown[static_cast<size_t>(k)] = true;
    }
    // Must stand between the two blocks: the states have to be read before a disable wipes them,
    // and put back after an enable has made all items sensitive.
    box->Enable(enable);
    // With kept states of true, false, true, the enable above leaves three sensitive items and the
    // loop turns item 1 off again. A box outside the table has no kept states and stays as the
    // toolkit leaves it.
    if (enable && k >= 0 && w.itemsKnown[static_cast<size_t>(k)]) {
        const auto& items = w.items[static_cast<size_t>(k)];
        for (unsigned i = 0; i < box->GetCount() && i < items.size(); ++i)
            if (box->IsItemEnabled(i) != items[i]) box->Enable(i, items[i]);
    }
    return true;
}

// Changes the kept state and the widget together, so a later ReadConfigPage or EnablePageBox sees
// the same item state. An item the box does not have is ignored.
void EnablePageItem(ConfigPageWidgets& w, wxRadioBox* box, unsigned item, bool enable) {
    if (box == nullptr || item >= box->GetCount()) return;
    const int k = PageBoxIndex(w, box);
    // An item past the 8 kept states is changed on the widget only.
    if (k >= 0 && item < w.items[static_cast<size_t>(k)].size()) {
        // A disabled box's widget items say nothing (see the header): its kept states
        // stand, with this one changed.
        if (box->IsEnabled() || !w.itemsKnown[static_cast<size_t>(k)]) {
            // Refreshes the whole row, so the neighbours of the changed item are kept as the box
            // shows them.
            w.items[static_cast<size_t>(k)] = ReadChoice(box).itemEnabled;
            w.itemsKnown[static_cast<size_t>(k)] = true;
        }
        // Follows the refresh, which would otherwise overwrite the new value with the old one.
        w.items[static_cast<size_t>(k)][item] = enable;
    }
    box->Enable(item, enable);
}

// The controls must exist before this runs, since the pointers are looked up once here. Box
// numbers do not follow the member order: sensitivity is ID_RADIOBOX18 and equalizer is
// ID_RADIOBOX3.
ConfigPageWidgets FindConfigPageWidgets(wxWindow* root) {
    ConfigPageWidgets w;
    w.precockingMode = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX1);
    w.burst = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX2);
    w.sensitivity = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX18);
    w.batteryProtection = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX4);
    w.lowBatWarning = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX5);
    w.fireSelector = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX6);
    w.boost = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX7);
    w.burstMode = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX8);
    w.rofControl = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX9);
    w.batteryCell = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX10);
    w.rofStab = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX11);
    w.cycleDetection = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX12);
    w.roundsLimit = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX13);
    w.sniperDelay = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX14);
    w.equalizer = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX3);
    w.augMode = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX15);
    w.aug1 = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX16);
    w.aug2 = FindById<wxRadioBox>(root, FrameIds::ID_RADIOBOX17);
    w.gearType = FindById<wxComboBox>(root, FrameIds::ID_COMBOBOX3);
    w.vib = FindById<wxCheckBox>(root, FrameIds::ID_CHECKBOX1);
    // The order matters for entry 0, the caption from which ReadConfigPage takes the colour of all
    // six.
    const long captions[6] = {FrameIds::ID_STATICTEXT32, FrameIds::ID_STATICTEXT33, FrameIds::ID_STATICTEXT34,
                              FrameIds::ID_STATICTEXT35, FrameIds::ID_STATICTEXT31, FrameIds::ID_STATICTEXT36};
    for (size_t i = 0; i < 6; ++i) w.captions[i] = FindById<wxStaticText>(root, captions[i]);
    w.singleFire = FindById<wxStaticText>(root, FrameIds::ID_STATICTEXT38);
    w.augFire = {FindById<wxStaticText>(root, FrameIds::ID_STATICTEXT125),
                 FindById<wxStaticText>(root, FrameIds::ID_STATICTEXT126)};
    w.message = FindById<wxStaticText>(root, FrameIds::ID_STATICTEXT70);
    // Gives each row a known starting state. An enabled box supplies its own item states; a
    // disabled or missing one starts with all items on, because a disabled widget would report
    // them all as off.
    for (size_t k = 0; k < std::size(kRadios); ++k) {
        w.items[k].fill(true);
        w.itemsKnown[k] = true;
        const wxRadioBox* box = w.*kRadios[k].widget;
        if (box != nullptr && box->IsEnabled()) w.items[k] = ReadChoice(box).itemEnabled;
    }
    return w;
}

std::array<wxRadioBox*, 18> PageRadioBoxes(const ConfigPageWidgets& w) {
    static_assert(std::size(kRadios) == 18, "one entry per radio box of the page");
    std::array<wxRadioBox*, 18> boxes{};
    for (size_t k = 0; k < std::size(kRadios); ++k) boxes[k] = w.*kRadios[k].widget;
    return boxes;
}

// Besides building the page this refreshes w.items from the enabled boxes, which is why `w` is not
// const. Members whose control is missing keep ConfigPage's defaults.
ConfigPage ReadConfigPage(ConfigPageWidgets& w) {
    ConfigPage page;
    for (size_t k = 0; k < std::size(kRadios); ++k) {
        const RadioPair& r = kRadios[k];
        // A missing control keeps the page's own item count, so the rules still see one.
        const wxRadioBox* box = w.*r.widget;
        if (box == nullptr) continue;
        PageChoice c = ReadChoice(box);
        if (box->IsEnabled() || !w.itemsKnown[k]) {
            w.items[k] = c.itemEnabled;  // what an enabled box shows is what holds
            w.itemsKnown[k] = true;
        } else {
            // The widget of a disabled box reports its items as insensitive; handing that to the
            // rules would turn a box kept as true, false, true into one with no usable item.
            c.itemEnabled = w.items[k];
        }
        page.*r.page = c;
    }
    if (w.gearType != nullptr) page.gearType = ReadChoice(w.gearType);
    if (w.vib != nullptr) page.vib = w.vib->GetValue();
    // Items 1 and 2 are read below, so the box needs at least 3 items; otherwise the page keeps
    // its default labels.
    if (w.lowBatWarning != nullptr && w.lowBatWarning->GetCount() >= 3) {
        page.lowBatLabel1 = w.lowBatWarning->GetString(1).ToStdString(wxConvUTF8);
        page.lowBatLabel2 = w.lowBatWarning->GetString(2).ToStdString(wxConvUTF8);
    }
    // One caption stands for all, as ApplyConfigPage gives them a single colour. Anything but the
    // exact grey counts as black.
    if (w.captions[0] != nullptr)
        page.captions = w.captions[0]->GetForegroundColour() == kCaptionGrey ? CaptionColour::Grey : CaptionColour::Black;
    if (w.singleFire != nullptr) page.singleFireShown = w.singleFire->IsShown();
    if (w.augFire[0] != nullptr) page.augFireShown = w.augFire[0]->IsShown();
    return page;
}

// Writes the page to the controls and makes its item states the kept ones, so the next
// ReadConfigPage starts from what the rule decided.
void ApplyConfigPage(ConfigPageWidgets& w, const ConfigPage& page) {
    for (size_t k = 0; k < std::size(kRadios); ++k) {
        const RadioPair& r = kRadios[k];
        ApplyChoice(w.*r.widget, page.*r.page);
        // Stored even if the box is disabled or missing: ApplyChoice puts no item states on a
        // disabled box, so this copy is then the only record of them.
        w.items[k] = (page.*r.page).itemEnabled;
        w.itemsKnown[k] = true;
    }
    ApplyChoice(w.gearType, page.gearType);
    if (w.vib != nullptr && w.vib->GetValue() != page.vib) w.vib->SetValue(page.vib);
    SetItemLabel(w.lowBatWarning, 1, page.lowBatLabel1);
    SetItemLabel(w.lowBatWarning, 2, page.lowBatLabel2);
    const wxColour colour = page.captions == CaptionColour::Grey ? kCaptionGrey : *wxBLACK;
    for (wxStaticText* caption : w.captions) {
        if (caption == nullptr) continue;
        caption->SetForegroundColour(colour);
        caption->Refresh();
    }
    ShowText(w.singleFire, page.singleFireShown);
    for (wxStaticText* text : w.augFire) ShowText(text, page.augFireShown);
}

// Carries out the effects that lie outside ConfigPage. An absent safe mode or message leaves the
// flag or the message line as it was.
void ApplyPageEffects(const ConfigPageWidgets& w, const PageEffects& effects, bool& safeModeFlag,
                      wxMutex& safeModeMutex) {
    if (effects.safeMode.has_value()) {
        // The lock ends with this block, so it is not held during the widget and output work
        // below.
        wxMutexLocker lock(safeModeMutex);
        safeModeFlag = *effects.safeMode;
    }
    if (effects.message.has_value() && w.message != nullptr) {
        const PageMessage& m = *effects.message;
        const wxColour colour(m.r, m.g, m.b);
        const wxString text = wxString::FromUTF8(m.text.c_str());
        // Colour and text are compared together and set together, so repeating the same message
        // leaves the control alone.
        if (w.message->GetForegroundColour() != colour || w.message->GetLabel() != text) {
            w.message->SetForegroundColour(colour);
            w.message->SetLabel(text);
        }
    }
    // fputs adds no line end, so each trace must bring its own.
    for (const std::string& line : effects.traces) std::fputs(line.c_str(), stdout);
    if (!effects.traces.empty()) std::fflush(stdout);
}

// The rule works on a local copy, and the controls change only when it has finished. The returned
// effects are not yet applied.
PageEffects RunInterlock(ConfigPageWidgets& w, PageAction action, uint8_t triggerStatus) {
    ConfigPage page = ReadConfigPage(w);
    PageEffects effects = ApplyInterlock(page, action, triggerStatus);
    ApplyConfigPage(w, page);
    return effects;
}

// Reads the current controls first, so whatever the rule does not set from the received bytes
// keeps its present value.
PageEffects RunConfigRead(ConfigPageWidgets& w, const KarvoConfigData& data, uint8_t triggerStatus) {
    ConfigPage page = ReadConfigPage(w);
    PageEffects effects = ApplyConfigRead(page, ConfigBytesOf(data), triggerStatus);
    ApplyConfigPage(w, page);
    return effects;
}

PageEffects RunConfigKept(ConfigPageWidgets& w, uint8_t triggerStatus) {
    ConfigPage page = ReadConfigPage(w);
    PageEffects effects = ApplyPageKept(page, triggerStatus);
    ApplyConfigPage(w, page);
    return effects;
}

PageEffects RunDefaultSettings(ConfigPageWidgets& w, uint8_t triggerState) {
    ConfigPage page = ReadConfigPage(w);
    PageEffects effects = ApplyDefaultSettings(page, triggerState);
    ApplyConfigPage(w, page);
    return effects;
}

// The traces are printed here, unlike in the other Run functions, whose traces wait for
// ApplyPageEffects.
SaveOutcome RunSave(ConfigPageWidgets& w, uint8_t triggerStatus) {
    ConfigPage page = ReadConfigPage(w);
    SaveOutcome out = ApplySave(page, triggerStatus);
    ApplyConfigPage(w, page);
    for (const std::string& line : out.traces) std::fputs(line.c_str(), stdout);
    return out;
}

// Entries 0 to 10 come from `parameters` and entries 11 to 18 from the named fields, 19 in all.
// The positions are the meaning of the bytes to ApplyConfigRead, so the order must not change.
ConfigBytes ConfigBytesOf(const KarvoConfigData& d) {
    ConfigBytes b{};
    for (size_t i = 0; i < 11; ++i) b[i] = d.parameters[i];
    b[11] = d.cycle_detection;
    b[12] = d.block_shot;
    b[13] = d.rifle_type;
    b[14] = d.sniper_delay;
    b[15] = d.aug_mode;
    b[16] = d.aug_config1;
    b[17] = d.aug_config2;
    b[18] = d.trigger_equalizer;
    return b;
}

}  // namespace voka
