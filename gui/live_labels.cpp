#include "gui/live_labels.h"

#include <wx/event.h>
#include <wx/stattext.h>

namespace {
constexpr int kLabelKind = 0;  // set a label's text and colour
constexpr int kShowKind = 1;   // show or hide a label
}  // namespace

bool LiveLabelMerge::Offer(int kind, void* payload) {
    if ((kind != kLabelKind && kind != kShowKind) || payload == nullptr) return false;
    auto* d = static_cast<StaticTextData*>(payload);
    if (controls_.count(d->control) == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == kShowKind) {
        open_.erase(d->control);  // writes after this one queue anew
        return false;
    }
    // A write that repeats the last one for the control changes nothing: nothing else
    // writes these labels.
    LastWrite& last = last_[d->control];
    if (last.known && last.label == d->label && last.colour == d->colour) {
        ++dropped_;
        delete d;
        return true;
    }
    last.known = true;
    last.label = d->label;
    last.colour = d->colour;
    auto it = open_.find(d->control);
    if (it == open_.end()) {
        open_[d->control] = d;
        return false;
    }
    it->second->label.swap(d->label);
    it->second->colour = d->colour;
    ++merged_;
    delete d;
    return true;
}

void LiveLabelMerge::Settle(StaticTextData* payload) {
    if (payload == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(payload->control);
    if (it != open_.end() && it->second == payload) open_.erase(it);
}

void LiveLabelMerge::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.clear();
}

bool SetLabelLookIfChanged(wxStaticText* label, const ShownLook& look) {
    if (label == nullptr) return false;
    bool changed = false;
    const wxColour shown = label->GetForegroundColour();
    if (!shown.IsOk() || shown.GetRGBA() != look.colour.GetRGBA()) {
        label->SetForegroundColour(look.colour);
        changed = true;
    }
    if (label->GetLabelText() != look.text) {
        // Texts from devices and servers: "&" is shown as it is.
        label->SetLabelText(look.text);
        changed = true;
    }
    return changed;
}

void LiveLabelWriter::Write(wxStaticText* label, const ShownLook& look) {
    if (label == nullptr) return;
    if (!label->IsShown()) {
        pending_[label] = look;
        return;
    }
    pending_.erase(label);
    SetLabelLookIfChanged(label, look);
}

void LiveLabelWriter::ApplyPending(wxStaticText* label) {
    auto it = pending_.find(label);
    if (it == pending_.end()) return;
    const ShownLook look = it->second;
    pending_.erase(it);
    SetLabelLookIfChanged(label, look);
}

void LiveLabelWriter::BindShow(wxStaticText* label) {
    if (label == nullptr) return;
    label->Bind(wxEVT_SHOW, [this, label](wxShowEvent& event) {
        if (event.IsShown()) ApplyPending(label);
        event.Skip();
    });
}
