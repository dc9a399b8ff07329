// The worker's configuration, trouble-code and statistics operations: device codes 0 to
// 7 of the device queue (read, save and restore the configuration, the default
// settings, read and clear the trouble codes, the two statistics commands).
//
// Each record taken from the device queue is served once: an operation either ends (its
// slot's pending flag cleared) or re-posts its slot's record for the next pass, at most
// one record per slot being in the queue. An operation that fails on the line or finds
// no unit opens its communication-error dialog once (start event) and retries until the
// unit is back or the user aborts; success or abort closes it (stop event).
//
// Everything the operations use belongs to the worker object and comes in through
// `ConfigOperations::Links`. Runs on the worker thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "worker/commands.h"
#include "worker/posters.h"

class Karvo;

namespace voka {

class ConfigOperations {
public:
    struct Links {
        Karvo& karvo;
        const WorkerPosters& posters;
        CommandSlot* slots;         // the device slots, indexed by code (codes 0..7 used)
        KarvoCommandQueue& queue;   // where the operations re-post their records
        std::function<void()> deviceDisconnected;  // the worker's disconnect handling
    };

    explicit ConfigOperations(Links links);

    // Codes served here.
    static bool Serves(uint32_t code) { return code <= 7; }

    // Serves one record of code 0..7 as received from the device queue (other codes are
    // ignored). A record whose slot is no longer pending is dropped.
    void Serve(const QueueKCmd& record);

    // Whether the operation of `code` has its communication-error dialog open (its start
    // event posted and no stop event since).
    bool OnceFlag(uint32_t code) const { return code < once_.size() && once_[code]; }

private:
    struct Op;
    static const Op& OpOf(uint32_t code);

    void Message(const std::string& text, EvtColour colour = evtcolour::Black) const;
    void Led(A_Led_Color colour) const;
    bool WriteEeprom(uint8_t address, uint8_t value) const;
    void EndJob(CommandSlot& slot) const;
    void Repost(CommandSlot& slot) const;
    void Stop(uint32_t code);

    void Waiting(uint32_t code, CommandSlot& slot);
    void Fail(uint32_t code, CommandSlot& slot);

    void ReadConfig(CommandSlot& slot);
    void ReadErrors(CommandSlot& slot);
    void ReadStatistics(CommandSlot& slot);
    void ResetStatistics(CommandSlot& slot);
    void RestoreFactorySettings(CommandSlot& slot);
    void LoadDefaultSettings(CommandSlot& slot);
    void SaveConfig(CommandSlot& slot, const SaveConfigRequest& r);
    bool ReadsBackAsSaved(const SaveConfigRequest& r) const;
    void ClearErrors(CommandSlot& slot);

    Links links_;
    std::array<bool, 8> once_{};
    bool reposted_ = false;  // the record being served has been re-posted
};

// The Save button's last step: while the save slot is idle, copy `request` into its
// data block, mark it pending, clear its abort byte and post it, all under the slot's
// mutex. False (nothing changed) while a save is pending.
bool PostSaveRequestIfIdle(CommandSlot& slot, KarvoCommandQueue& queue, const SaveConfigRequest& request);

}  // namespace voka
