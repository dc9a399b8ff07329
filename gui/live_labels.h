// The window's side of the live view's labels. The worker posts every label on every
// poll; two things keep that from costing a redraw each time:
//
// - LiveLabelMerge (the sink, worker thread): while a label write for one of the live
//   view's controls is still queued, a newer write for the same control replaces its
//   text and colour instead of queueing another event, so the last write wins. Any other
//   event for that control (showing or hiding it) closes the queued write: later writes
//   queue a new one, so each takes effect in its place. A write equal to the last one
//   for the control is dropped: only the worker writes these labels.
// - WriteLabelLook (GUI thread): sets only what differs from what the label shows (a
//   text-only change sets no colour), and keeps the look of a hidden label aside until
//   it is shown, so a hidden read-out is neither re-measured nor drawn.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include <wx/colour.h>
#include <wx/string.h>

#include "worker/event_payloads.h"

class wxStaticText;
class wxShowEvent;

class LiveLabelMerge {
public:
    // The controls whose label writes may be merged (set before the worker runs).
    void SetControls(const std::set<long>& controls) { controls_ = controls; }

    // Sink side. `kind` and `payload` are a worker event about to be queued. Returns true
    // when the payload was merged into a write still queued (it is then freed here and
    // nothing is to be queued); false when it must be queued as it is.
    bool Offer(int kind, void* payload);

    // Receiver side, before a label payload is read: the payload stops taking merges.
    void Settle(StaticTextData* payload);

    // The queued events are gone (the window closes): forget them.
    void Forget();

    size_t Merged() const { return merged_; }
    size_t Dropped() const { return dropped_; }

private:
    std::set<long> controls_;
    std::mutex mutex_;
    std::map<long, StaticTextData*> open_;  // control -> its write still queued
    size_t merged_ = 0;
    struct LastWrite {
        bool known = false;
        std::string label;
        EvtColour colour;
    };
    std::map<long, LastWrite> last_;  // control -> the last write offered
    size_t dropped_ = 0;
};

// What a label should show: the text and the colour.
struct ShownLook {
    wxString text;
    wxColour colour;
};

class LiveLabelWriter {
public:
    // Shows `look` on `label`: colour and text each set only when they differ from what it
    // shows. A hidden label keeps the look aside until it is shown (BindShow).
    void Write(wxStaticText* label, const ShownLook& look);
    // Applies what a label keeps aside, if anything (when it is shown, or before an
    // event that reads or changes it).
    void ApplyPending(wxStaticText* label);
    // Lets `label` apply its pending look when it is shown.
    void BindShow(wxStaticText* label);
    bool HasPending(wxStaticText* label) const { return pending_.count(label) != 0; }

private:
    std::map<wxStaticText*, ShownLook> pending_;
};

// Sets the colour and the text of `label`, each only when it differs from what it shows.
// Returns whether anything was set.
bool SetLabelLookIfChanged(wxStaticText* label, const ShownLook& look);
