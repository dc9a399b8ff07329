// What the firmware upload machines use of the worker object: the device object, the
// posters, the timers, the shared connection state, the image streams and the few
// actions of the worker that they call. The worker object owns all of it; the machines
// keep references only, so the context must outlive them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "device/evttimer.h"

class Karvo;
class WorkerPosters;

struct UploadContext {
    Karvo& karvo;
    WorkerPosters& posters;
    EvtTimer& TimerDeviceConnection;
    EvtTimer& TimerUpgradeDevice;
    EvtTimer& TimerUpgradeProgrammer;
    std::atomic<int32_t>& DeviceConnectionState;  // next state of the unit connection
    std::atomic<int32_t>& ConnectedDeviceID;      // 0 none, 1 unit, 2 card
    std::atomic<bool>& FirmwareListLoaded;        // a unit or card version list is loaded
    std::stringstream& DownloadedImage;           // unit or card image, filled by the page
    std::stringstream& DownloadedProgrammerImage;  // adapter image, filled by the page

    // The unit and card controls' connected or disconnected look (called with false by
    // the adapter upload's start). May be empty.
    std::function<void(bool connected)> SetControlsColor;
    // Forgets the unit's remembered serial, version and PCB texts ("unread"). May be empty.
    std::function<void()> ForgetUnitTexts;
    // Trace lines for standard output; empty: written with std::fputs to stdout.
    std::function<void(const std::string& line)> Trace;
};
