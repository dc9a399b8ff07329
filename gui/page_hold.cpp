#include "gui/page_hold.h"

#include "gui/main_frame.h"

namespace {

void EnableTo(wxWindow* w, bool enable) {
    if (w != nullptr && w->IsEnabled() != enable) w->Enable(enable);
}

}  // namespace

PageHold::PageHold(DVM_OSX_MainFrame& frame, std::initializer_list<wxWindow*> locked, bool lock_close_button)
    : f_(frame), lock_close_button_(lock_close_button) {
    f_.UpgradeRunning = true;
    for (wxWindow* w : locked) {
        if (w == nullptr) continue;
        was_enabled_.push_back({w, w->IsEnabled()});
        EnableTo(w, false);
    }
    if (lock_close_button_) f_.EnableCloseButton(false);
}

PageHold::~PageHold() {
    if (state_ == State::Holding) GiveBack();
    for (const auto& a : asked_) EnableTo(a.first, a.second);
}

void PageHold::GiveBack() {
    if (state_ != State::Holding) return;
    state_ = State::GivenBack;
    for (const auto& w : was_enabled_) EnableTo(w.first, w.second);
    if (lock_close_button_) f_.EnableCloseButton(true);
    f_.UpgradeRunning = false;
}

void PageHold::Begin() {
    if (state_ == State::Holding) state_ = State::Begun;
}

bool PageHold::Keeps(wxWindow* w, bool enable) {
    if (state_ != State::Holding || w == nullptr) return false;
    bool held = false;
    for (const auto& h : was_enabled_) held = held || h.first == w;
    if (!held) return false;
    for (auto& a : asked_) {
        if (a.first == w) {
            a.second = enable;
            return true;
        }
    }
    asked_.push_back({w, enable});
    return true;
}
