// Decisions of the worker thread that need neither a widget nor a device: the pacing
// of the firmware upload steps, the classification of the adapter's version reply and
// the health of the adapter's line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "evttimer.h"

// Paces one upload machine (the unit or card upload, or the adapter upload).
//
// The upload timer fires once per step. When it has fired the worker posts one step
// record into its queue (or the step before, when it asked for no delay, already did),
// but only while no step record of this machine is queued; a
// step record is run only while the upload timer runs and has fired, so a record that
// arrives after the upload ended, or before the delay of the previous step has passed,
// is dropped.
class UploadStepGate {
public:
    // The poll of the upload timer in the worker loop. Calls `post` (which queues one
    // step record) when the timer runs, has fired and no step record is outstanding.
    // Returns whether a record was posted.
    bool Poll(EvtTimer& timer, const std::function<void()>& post);

    // A step record was taken from the queue. Runs `step` when the timer still runs and
    // has fired; `step` returns the delay in milliseconds before the next step, which
    // becomes the timer's period before it is restarted. Returns whether the step ran.
    //
    // When the step asks for no delay and the upload goes on, `post` (if given) queues
    // the next step record at once, so that it is served on the next pass instead of
    // waiting for the timer's poll on this pass and the queue on the pass after. The
    // record still runs only once the restarted timer has fired.
    bool Serve(EvtTimer& timer, const std::function<uint32_t()>& step,
               const std::function<void()>& post = nullptr);

    bool Outstanding() const { return outstanding_; }

private:
    bool outstanding_ = false;
};

// States of the adapter discovery.
enum ProgConnectState {
    CommandProgConnect_FindDevices = 0,
    CommandProgConnect_Get_Version = 1,
    CommandProgConnect_Check_Programmer_State = 2,
    CommandProgConnect_Get_Serial = 3,
    CommandProgConnect_Get_PCB_Data = 4,
    CommandProgConnect_Lost = 5,
};
const char* ProgConnectStateName(int state);

// What the adapter's version reply (kind letter and number text) says.
struct AdapterVersionClass {
    enum Kind {
        AskLed,      // number text 0.1: the LED command decides
        Bootloader,  // 'P'
        Program,     // 'p'
        Unknown,     // anything else: the adapter counts as lost
    };
    Kind kind = Unknown;
    std::string number_text;  // the version without its first character
    int next_state = CommandProgConnect_Lost;
    uint32_t delay_ms = 0;
};
AdapterVersionClass ClassifyAdapterVersion(const std::string& version);

// Whether the open line `fd` of the adapter found at `path` is dead: no descriptor, a
// hung-up or failed descriptor, or a device node at `path` that is no longer the one
// the descriptor refers to (an unplug and replug that gave the same name).
bool AdapterLineIsDead(int fd, const std::string& path);
