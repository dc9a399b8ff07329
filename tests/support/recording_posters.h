// A sink for the worker's posters that records every event in order and frees its
// payload: headless tests give it to WorkerPosters::SetSink and inspect what the window
// would have been told. Safe to feed from the worker thread while a test reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "worker/event_payloads.h"
#include "worker/posters.h"

// Turns each posted event into a flat, self-contained record that a test can keep and compare. The
// sink hands kind and payload to Record, which picks the payload type from the kind, copies the
// fields, frees the payload, appends the record under the mutex and then runs the optional
// callback on the posting thread. Readers get copies made under the same mutex, so their results
// stay valid while more events arrive or the list is cleared.
struct RecordedEvent {
    int kind = -1;
    long control = 0;      // 0 for the kinds without a control
    std::string text;      // label, appended text, button label, dialog text
    EvtColour colour;
    bool flag = false;     // show or enable, as the kind has it
    uint8_t item = 0;      // radio item
    uint32_t range = 0, value = 0;
    int32_t delta = 0;
    // Whole records of the kinds that carry data rather than a control change.
    UpgradeResultData upgrade;
    // Record fills at most the one that belongs to `kind`; the others keep their defaults, so
    // check `kind` before reading one.
    KarvoConfigData config;
    TriggerStateData trigger;
    StatisticKarvoData statistics;
    KarvoErrorsData errors;
    KarvoConnectData connect;
    UsbDromoConnectData usb;
    DefaultTriggerData defaults;

    std::string Name() const {
        const char* n = WorkerEventName(kind);
        // A kind without a name gives a null pointer, from which a std::string must not be built.
        return n ? n : "?";
    }
};

class RecordingSink {
public:
    // The sink to hand to WorkerPosters::SetSink. The recorder must outlive the posters' use.
    WorkerEventSink Sink() {
        // Calling the sink gives the payload away: Record frees it, so the poster must not touch
        // it afterwards.
        return [this](int kind, void* payload) { Record(kind, payload); };
    }

    std::vector<RecordedEvent> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    // Drops the events only; a callback set with OnEvent stays in place.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    // Events of one kind, optionally only those for one control.
    std::vector<RecordedEvent> OfKind(int kind, long control = 0) const {
        std::vector<RecordedEvent> out;
        // Walks the snapshot that Events returns, so the lock is no longer held here. Control 0
        // acts as a wildcard: asking for control 0 returns the events of every control, not just
        // those recorded with 0.
        for (const RecordedEvent& e : Events())
            if (e.kind == kind && (control == 0 || e.control == control)) out.push_back(e);
        return out;
    }
    // The last label set on a static text (kind 0), or "" with found = false.
    std::string LastLabel(long control, bool* found = nullptr) const {
        std::vector<RecordedEvent> l = OfKind(WorkerEvt_StaticTextSetLabel, control);
        // Tells a label that was set to empty text (found is true) from one never set (found is
        // false); both return "".
        if (found) *found = !l.empty();
        return l.empty() ? std::string() : l.back().text;
    }
    // Calls `f` when an event arrives (from the posting thread), after it is recorded.
    void OnEvent(std::function<void(const RecordedEvent&)> f) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the previous callback; an empty function turns it off. A Record already past
        // its copy of the old one may still call it after this returns.
        on_event_ = std::move(f);
    }

private:
    void Record(int kind, void* payload) {
        RecordedEvent e;
        e.kind = kind;
        // The payload arrives untyped, so each case must cast to the very type the poster
        // allocated for that kind; neither the compiler nor the run would notice a mismatch.
        switch (kind) {
        case WorkerEvt_StaticTextSetLabel:
        case WorkerEvt_StaticTextShow: {
            auto* d = static_cast<StaticTextData*>(payload);
            e.control = d->control;
            e.text = d->label;
            e.colour = d->colour;
            e.flag = d->show;
            break;
        }
        case WorkerEvt_TextCtrlAppendText: {
            auto* d = static_cast<TextCtrlData*>(payload);
            e.control = d->control;
            e.text = d->text;
            break;
        }
        case WorkerEvt_GaugeSetRange:
        case WorkerEvt_GaugeSetValue:
        case WorkerEvt_GaugeSetModifiedValue: {
            auto* d = static_cast<GaugeData*>(payload);
            e.control = d->control;
            e.range = d->range;
            e.value = d->value;
            e.delta = d->delta;
            break;
        }
        case WorkerEvt_AfterUpgradeSuccess:
        case WorkerEvt_AfterUpgradeFailure:
        case WorkerEvt_AfterUpgradeProgSuccess:
        case WorkerEvt_AfterUpgradeProgFailure:
            e.upgrade = *static_cast<UpgradeResultData*>(payload);
            break;
        case WorkerEvt_AfterKarvoConfigRead:
            e.config = *static_cast<KarvoConfigData*>(payload);
            break;
        case WorkerEvt_AfterKarvoRestoreDefaultSettings:
            e.trigger = *static_cast<TriggerStateData*>(payload);
            break;
        case WorkerEvt_AfterKarvoStatisticsRead:
            e.statistics = *static_cast<StatisticKarvoData*>(payload);
            break;
        case WorkerEvt_StaticBoxSetForegroundColour:
        case WorkerEvt_StaticBoxShow: {
            auto* d = static_cast<StaticBoxData*>(payload);
            e.control = d->control;
            e.colour = d->colour;
            e.flag = d->show;
            break;
        }
        case WorkerEvt_RadioBoxSetEnable:
        case WorkerEvt_RadioBoxShow:
        case WorkerEvt_RadioBoxButtonSetEnable: {
            auto* d = static_cast<RadioBoxData*>(payload);
            e.control = d->control;
            // One payload type serves three kinds: the show event takes its flag from `show`, the
            // two enable events from `enable`.
            e.flag = kind == WorkerEvt_RadioBoxShow ? d->show : d->enable;
            e.item = d->item;
            break;
        }
        case WorkerEvt_RadioButtonSetEnable: {
            auto* d = static_cast<RadioButtonData*>(payload);
            e.control = d->control;
            e.flag = d->enable;
            break;
        }
        case WorkerEvt_ButtonSetEnable:
        case WorkerEvt_ButtonSetLabel:
        case WorkerEvt_ButtonSetFocus: {
            auto* d = static_cast<ButtonData*>(payload);
            e.control = d->control;
            e.flag = d->enable;
            e.text = d->label;
            break;
        }
        case WorkerEvt_AfterKarvoErrorsRead:
            e.errors = *static_cast<KarvoErrorsData*>(payload);
            break;
        case WorkerEvt_AfterKarvoConnect:
        case WorkerEvt_AfterProgrammingCardConnect:
            e.connect = *static_cast<KarvoConnectData*>(payload);
            break;
        case WorkerEvt_AfterUsbDromoConnect:
            e.usb = *static_cast<UsbDromoConnectData*>(payload);
            break;
        case WorkerEvt_PanelSetColor: {
            auto* d = static_cast<PanelColourData*>(payload);
            e.control = d->control;
            e.colour = d->colour;
            break;
        }
        case WorkerEvt_StaticBitmapShow: {
            auto* d = static_cast<StaticBitmapData*>(payload);
            e.control = d->control;
            e.flag = d->show;
            break;
        }
        case WorkerEvt_ComboBoxSetEnable:
        case WorkerEvt_ComboBoxClear: {
            auto* d = static_cast<ComboBoxData*>(payload);
            e.control = d->control;
            e.flag = d->enable;
            break;
        }
        case WorkerEvt_MessageErrorSaveConfigStart:
        case WorkerEvt_MessageErrorReadConfigStart:
        case WorkerEvt_MessageErrorReadStatisticsStart:
        case WorkerEvt_MessageErrorResetStatisticsStart:
        case WorkerEvt_MessageErrorRestoreDefaultConfigStart:
        case WorkerEvt_MessageErrorClearErrorsStart:
            // These dialogs name no control, so `control` stays 0 and OfKind finds them only when
            // asked without one.
            e.text = static_cast<ErrorDialogTextData*>(payload)->text;
            break;
        case WorkerEvt_LoadDefaultSettings:
            e.defaults = *static_cast<DefaultTriggerData*>(payload);
            break;
        // Other kinds are still recorded, with nothing but their kind set, and their payload still
        // goes to FreeWorkerPayload below.
        default:
            break;
        }
        // Must come after the switch, which reads the payload; from here on only the copies in `e`
        // are used.
        FreeWorkerPayload(kind, payload);
        std::function<void(const RecordedEvent&)> f;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
            // Copied under the lock but called after it is released: the mutex is not recursive,
            // so a callback that uses Events, Count, Clear or OnEvent would otherwise deadlock.
            f = on_event_;
        }
        // Calling an empty std::function throws, hence the test. The callback gets the local `e`,
        // not the stored element, so a Clear or a growing vector cannot invalidate it.
        if (f) f(e);
    }

    // Guards both the events and the callback; mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::function<void(const RecordedEvent&)> on_event_;
};
