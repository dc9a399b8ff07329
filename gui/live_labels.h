// The window's side of the live view's labels. The worker posts every label on every
// poll; these keep that from costing a redraw each time:
//
// - LiveLabelMerge (the sink, worker thread): a write that repeats the last one for its
//   control is dropped (only the worker writes these labels). While a write for one of
//   the live view's controls is still queued, a newer write for the same control replaces
//   its text and colour instead of queueing another event, so the last write wins. A
//   write for a hidden control is parked, not queued, until the control is shown. Any
//   other event for the control (showing or hiding it) first queues what is parked and
//   closes the queued write: later writes queue anew, so each takes effect in its place.
// - LiveLabelWriter (GUI thread): sets only what differs from what the label shows (a
//   text-only change sets no colour), and keeps the look of a hidden label aside until
//   it is shown, so a hidden read-out is neither re-measured nor drawn.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <wx/colour.h>
#include <wx/string.h>

#include "worker/event_payloads.h"

class wxStaticText;

class LiveLabelMerge {
public:
    ~LiveLabelMerge();

    // The controls whose label writes may be merged, and which of them are hidden now
    // (set before the worker runs).
    void SetControls(const std::set<long>& controls, const std::set<long>& hidden = {});

    using QueueFn = std::function<void(int kind, void* payload)>;
    // Sink side. `kind` and `payload` are a worker event; `queue` queues one on the
    // window. Queues the event, or merges it into a write still queued or parked (then
    // the payload is freed here), or first queues what is parked for its control.
    void Offer(int kind, void* payload, const QueueFn& queue);

    // Receiver side, before a label payload is read: the payload stops taking merges.
    void Settle(StaticTextData* payload);

    // GUI side: the control was shown or hidden. On showing, returns the write parked for
    // it (its text and colour; the caller applies it), or null.
    std::unique_ptr<StaticTextData> SetShown(long control, bool shown);

    // The queued events are gone (the window closes): forget them, free what is parked.
    void Forget();

    size_t Merged() const { return merged_; }
    size_t Dropped() const { return dropped_; }
    size_t Parked() const { return parked_count_; }

private:
    std::set<long> controls_;
    std::mutex mutex_;
    std::map<long, StaticTextData*> open_;    // control -> its write still queued
    struct LastWrite {
        bool known = false;
        std::string label;
        EvtColour colour;
    };
    std::map<long, LastWrite> parked_;  // control (hidden) -> its last write
    std::set<long> hidden_;
    std::map<long, LastWrite> last_;  // control -> the last write offered
    size_t merged_ = 0, dropped_ = 0, parked_count_ = 0;
};

// What a label should show: the text and the colour.
struct ShownLook {
    wxString text;
    wxColour colour;
};

class LiveLabelWriter {
public:
    LiveLabelWriter() : alive_(std::make_shared<bool>(true)) {}
    // The labels may outlive the writer (the window's children go after its members):
    // their show handlers then do nothing.
    ~LiveLabelWriter() { *alive_ = false; }
    LiveLabelWriter(const LiveLabelWriter&) = delete;
    LiveLabelWriter& operator=(const LiveLabelWriter&) = delete;

    // Shows `look` on `label`: colour and text each set only when they differ from what it
    // shows. A hidden label keeps the look aside until it is shown (BindShow).
    void Write(wxStaticText* label, const ShownLook& look);
    // Applies what a label keeps aside, if anything.
    void ApplyPending(wxStaticText* label);
    // When `label` is shown or hidden: tells `merge` (which may hand back a parked write
    // to apply), and applies the look kept aside.
    void BindShow(wxStaticText* label, LiveLabelMerge* merge = nullptr);
    bool HasPending(wxStaticText* label) const { return pending_.count(label) != 0; }

private:
    std::map<wxStaticText*, ShownLook> pending_;
    std::shared_ptr<bool> alive_;
};

// Sets the colour and the text of `label`, each only when it differs from what it shows.
// Returns whether anything was set.
bool SetLabelLookIfChanged(wxStaticText* label, const ShownLook& look);
