// The Update page held while an update-server request runs or an upload owns the line.
//
// A hold disables the controls it is given (they look disabled while it lasts), sets
// `UpgradeRunning` (so the checks, both Update buttons, the source notebooks, the
// calibration and the report refuse as during an upload) and, for an upload, disables
// the window's close button. While it holds, a change of a held control's enable state
// asked by the worker's events is kept aside instead of applied: the control is left
// disabled, and the change is made when the hold ends, after the request's own result,
// in the order a request that blocked the thread would have seen them.
//
// It ends in one of two ways: GiveBack() puts every control, the close button and
// `UpgradeRunning` back as they were; Begin() leaves them to the upload, whose end event
// releases the page. The destructor gives back unless one of the two was called, then
// makes the kept changes.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

class DVM_OSX_MainFrame;
class wxWindow;

class PageHold {
public:
    PageHold(DVM_OSX_MainFrame& frame, std::initializer_list<wxWindow*> locked, bool lock_close_button);
    ~PageHold();
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;

    void GiveBack();
    void Begin();
    bool Holding() const { return state_ == State::Holding; }
    // An upload's hold (it locks the close button); a check's does not.
    bool ForUpload() const { return lock_close_button_; }
    // While holding: true when `w` is held, and the change to `enable` is kept for the end.
    bool Keeps(wxWindow* w, bool enable);

private:
    enum class State { Holding, GivenBack, Begun };
    DVM_OSX_MainFrame& f_;
    bool lock_close_button_;
    std::vector<std::pair<wxWindow*, bool>> was_enabled_;
    std::vector<std::pair<wxWindow*, bool>> asked_;
    State state_ = State::Holding;
};
