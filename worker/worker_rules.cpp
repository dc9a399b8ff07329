/*
 * Paces firmware upload steps, sorts the adapter's version reply and tests whether its line is
 * still alive. Only the gate keeps state: one flag, set when a step record is posted and cleared
 * when one is served, so Poll adds no second record while one is queued. The flag has no lock, so
 * Poll and Serve must be called from the same thread.
 */
#include "worker_rules.h"

#include <poll.h>
#include <sys/stat.h>

#include "helpers.h"

bool UploadStepGate::Poll(EvtTimer& timer, const std::function<void()>& post) {
    if (!timer.IsRunning()) return false;
    timer.Update();
    if (!timer.IsEvent() || outstanding_) return false;
    outstanding_ = true;
    post();
    return true;
}

bool UploadStepGate::Serve(EvtTimer& timer, const std::function<uint32_t()>& step,
                           const std::function<void()>& post) {
    // Cleared before the timer checks, so that a dropped record also lets Poll post again;
    // otherwise a later upload would never get a step.
    outstanding_ = false;
    if (!timer.IsRunning()) return false;
    timer.Update();
    if (!timer.IsEvent()) return false;
    uint32_t delay = step();
    timer.SetPeriod(delay);
    timer.Restart();  // leaves a timer that the step stopped stopped
    if (delay == 0 && post && timer.IsRunning()) {
        outstanding_ = true;
        post();
    }
    return true;
}

const char* ProgConnectStateName(int state) {
    switch (state) {
    case CommandProgConnect_FindDevices: return "CommandProgConnect_FindDevices";
    case CommandProgConnect_Get_Version: return "CommandProgConnect_Get_Version";
    case CommandProgConnect_Check_Programmer_State: return "CommandProgConnect_Check_Programmer_State";
    case CommandProgConnect_Get_Serial: return "CommandProgConnect_Get_Serial";
    case CommandProgConnect_Get_PCB_Data: return "CommandProgConnect_Get_PCB_Data";
    case CommandProgConnect_Lost: return "CommandProgConnect_Lost";
    default: return "";
    }
}

AdapterVersionClass ClassifyAdapterVersion(const std::string& version) {
    AdapterVersionClass c;
    // Must come before substr(1), which throws on an empty string.
    if (version.empty()) return c;  // nothing to classify: lost, at once
    c.number_text = version.substr(1);
    double number = StdStringToDouble(c.number_text);
    // Tested before the letter, so "P0.1" ends as AskLed, while "P1.2" goes on to Bootloader.
    if (number == 0.1) {
        c.kind = AdapterVersionClass::AskLed;
        c.next_state = CommandProgConnect_Check_Programmer_State;
        c.delay_ms = 50;
    } else if (version[0] == 'P') {
        c.kind = AdapterVersionClass::Bootloader;
        c.next_state = CommandProgConnect_Get_Serial;
        c.delay_ms = 50;
    } else if (version[0] == 'p') {
        c.kind = AdapterVersionClass::Program;
        c.next_state = CommandProgConnect_Get_Serial;
        c.delay_ms = 50;
    }
    return c;
}

bool AdapterLineIsDead(int fd, const std::string& path) {
    if (fd < 0) return true;
    struct pollfd p;
    p.fd = fd;
    // Hang-up, error and invalid descriptor are reported even with no events requested, so waiting
    // input does not matter here.
    p.events = 0;
    p.revents = 0;
    if (poll(&p, 1, 0) < 0) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    struct stat open_line, node;
    if (fstat(fd, &open_line) != 0) return true;
    if (stat(path.c_str(), &node) != 0) return true;
    return open_line.st_rdev != node.st_rdev || open_line.st_ino != node.st_ino ||
           open_line.st_dev != node.st_dev;
}
