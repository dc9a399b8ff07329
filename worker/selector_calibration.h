// The worker's side of the selector calibration wizard: device codes 11 to 19.
//
// Each press of the wizard's step button ends in one of these codes on the device
// queue. A step checks that a KARVO unit is ready, samples the selector's ADC words or
// computes and writes the two coefficient bytes, and answers by rewriting the wizard's
// picture, instruction text, step button and close button, in that order, with the
// texts of selconf_text (the wizard picks its next step from exactly those).
//
// Calibration failures stay inside the wizard: no retry, no re-post of the slot, no
// communication-error dialog, no disconnect handling, no change of the adapter LED.
#pragma once

#include <cstdint>
#include <functional>

#include "karvo.h"

class WorkerPosters;
class CommandSlot;
struct SelectorCalibrationStep;  // one row of the step table

class SelectorCalibration {
public:
    // `upload_running` tells whether a firmware upload owns the serial line (the upload
    // flag is set or either upload timer runs); while it does the unit does not count
    // as ready and no step sends anything. An empty callable means never.
    SelectorCalibration(Karvo& karvo, const WorkerPosters& posters, std::function<bool()> upload_running);

    // Device codes 11 to 19.
    static bool Handles(int32_t code);

    // Runs the step of `code` to its end, then clears `slot`'s pending flag under the
    // slot's mutex, on every path. A code outside 11..19 does nothing (the slot is left
    // as it is) and gives false.
    bool Serve(int32_t code, CommandSlot& slot);

    // Whether the steps may talk to the unit: a unit (not a programming card) is
    // connected and no upload runs.
    bool UnitReady() const;

private:
    void Start(const SelectorCalibrationStep& step);
    void Sample(const SelectorCalibrationStep& step);
    void Save(const SelectorCalibrationStep& step);
    void Prompt(const SelectorCalibrationStep& step);
    void FailureEnding(const char* text);

    Karvo& karvo_;
    const WorkerPosters& posters_;
    std::function<bool()> upload_running_;
};
