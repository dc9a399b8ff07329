/*
 * Thins out the worker's label writes before they reach the widgets. On the worker side, Offer
 * drops a repeat, folds a newer write into one still queued, parks it for a hidden control, or
 * queues it. On the GUI side, Settle closes a queued write before it is read, and the show handler
 * from BindShow reports visibility through SetShown and applies what was held back. The merge maps
 * are shared by both threads under mutex_; the writer's pending_ map has no lock and belongs to
 * the GUI thread.
 */
#include "gui/live_labels.h"

#include <wx/event.h>
#include <wx/stattext.h>

#include "gui/events.h"

namespace {
constexpr int kLabelKind = 0;  // set a label's text and colour
constexpr int kShowKind = 1;   // show or hide a label

void TakeLook(StaticTextData* into, StaticTextData* from) {
    into->label.swap(from->label);
    into->colour = from->colour;
}
}  // namespace

LiveLabelMerge::~LiveLabelMerge() { Forget(); }

void LiveLabelMerge::SetControls(const std::set<long>& controls, const std::set<long>& hidden) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_ = controls;
    hidden_ = hidden;
}

void LiveLabelMerge::Offer(int kind, void* payload, const QueueFn& queue) {
    auto* d = static_cast<StaticTextData*>(payload);
    // The kind is tested before d->control is read, because the cast above only holds for the two
    // label kinds. Other events go straight to the queue.
    if ((kind != kLabelKind && kind != kShowKind) || d == nullptr || controls_.count(d->control) == 0) {
        queue(kind, payload);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const long control = d->control;
    if (kind == kShowKind) {
        // What is parked goes first; writes after this event queue anew.
        StaticTextData* parked = nullptr;
        auto p = parked_.find(control);
        if (p != parked_.end()) {
            parked = NewWorkerPayload<StaticTextData>();
            parked->control = control;
            parked->label.swap(p->second.label);
            parked->colour = p->second.colour;
            parked_.erase(p);
        }
        // Closes the queued write. With "A", then a show event, then "B" offered, "B" must not be
        // folded into the event ahead of the show; it gets its own event behind it.
        open_.erase(control);
        lock.unlock();
        if (parked != nullptr) queue(kLabelKind, parked);
        queue(kind, payload);
        return;
    }
    LastWrite& last = last_[control];
    if (last.known && last.label == d->label && last.colour == d->colour) {
        ++dropped_;
        FreeWorkerPayload(kind, d);
        return;
    }
    last.known = true;
    // Copied, not swapped: d still needs its text for the merge, the parking or the queue below.
    last.label = d->label;
    last.colour = d->colour;
    auto it = open_.find(control);
    if (it != open_.end()) {
        TakeLook(it->second, d);
        ++merged_;
        FreeWorkerPayload(kind, d);
        return;
    }
    if (hidden_.count(control) != 0) {
        LastWrite& parked = parked_[control];
        parked.known = true;
        parked.label.swap(d->label);
        parked.colour = d->colour;
        ++parked_count_;
        FreeWorkerPayload(kind, d);
        return;
    }
    // Recorded before the event is queued: the GUI thread may settle and free the payload at once,
    // and a later entry would then point to freed memory.
    open_[control] = d;
    lock.unlock();
    queue(kind, d);
}

void LiveLabelMerge::Settle(StaticTextData* payload) {
    if (payload == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(payload->control);
    // The pointer is compared too, since a write closed by a show event may settle while a newer
    // one for the same control is open; that entry must stay.
    if (it != open_.end() && it->second == payload) open_.erase(it);
}

std::unique_ptr<StaticTextData> LiveLabelMerge::SetShown(long control, bool shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shown) {
        if (controls_.count(control) != 0) hidden_.insert(control);
        return nullptr;
    }
    hidden_.erase(control);
    auto p = parked_.find(control);
    if (p == parked_.end()) return nullptr;
    std::unique_ptr<StaticTextData> look(new StaticTextData());
    look->control = control;
    look->label.swap(p->second.label);
    look->colour = p->second.colour;
    parked_.erase(p);
    return look;
}

void LiveLabelMerge::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the pointers go: queued payloads belong to their events. Parked looks are held by value
    // and are freed by the clear.
    open_.clear();
    parked_.clear();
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
    // A direct write outdates the look kept aside, which would otherwise overwrite it at the next
    // show.
    pending_.erase(label);
    SetLabelLookIfChanged(label, look);
}

void LiveLabelWriter::ApplyPending(wxStaticText* label) {
    auto it = pending_.find(label);
    if (it == pending_.end()) return;
    // Copied because the erase destroys the map's entry.
    const ShownLook look = it->second;
    pending_.erase(it);
    SetLabelLookIfChanged(label, look);
}

void LiveLabelWriter::BindShow(wxStaticText* label, LiveLabelMerge* merge) {
    if (label == nullptr) return;
    std::shared_ptr<bool> alive = alive_;
    label->Bind(wxEVT_SHOW, [this, label, merge, alive](wxShowEvent& event) {
        event.Skip();
        if (!*alive) return;
        std::unique_ptr<StaticTextData> parked;
        if (merge != nullptr) parked = merge->SetShown(label->GetId(), event.IsShown());
        if (!event.IsShown()) return;
        ApplyPending(label);
        // Applied last: a parked write is newer than the look the writer kept aside.
        if (parked) SetLabelLookIfChanged(label, ShownLook{LabelText(parked->label), ToColour(parked->colour)});
    });
}
