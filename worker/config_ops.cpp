/*
 * Carries out the configuration commands taken from the device queue. Serve finds the command's
 * slot, drops records that are no longer pending, deals with an abort, a missing connection or
 * missing unit software, and then runs one operation. The operations talk to the unit through
 * links_.karvo and report to the window through links_.posters. A failure re-posts the slot's
 * record while its pending flag stays set, so the operation later starts again from its first
 * step; success clears the flag. Two members span these calls: once_ notes per code that the error
 * dialog was started, and reposted_ limits the copies a served record can add.
 */
#include "worker/config_ops.h"

#include <cstdio>

#include "karvo.h"
#include "worker/frame_ids.h"
#include "worker/trigger_rules.h"

namespace voka {

namespace {

constexpr EvtColour kOrange = evtcolour::Orange;

// The equalizer exists from firmware 1.9 on.
bool HasEqualizer(const Karvo& karvo) { return karvo.GetVersionNumber() >= 1.9 - 1e-9; }

}  // namespace

// The texts and events of one operation.
struct ConfigOperations::Op {
    const char* abort;
    const char* noFirmware;
    const char* failure;
    const char* notConnected;
    // Called with the text to show, and just when once_ is still false for the code, so retries do
    // not start the dialog again.
    void (WorkerPosters::*start)(const std::string&) const;
    void (WorkerPosters::*stop)() const;
    bool disconnectFirst;  // the disconnect handling before the failure message
};

// Returns a reference to a static table, valid for the rest of the run. A code without its own
// case gets the read-configuration texts, so Serve handles KCmd_ReadErrors and
// KCmd_LoadDefaultSettings before it calls this.
const ConfigOperations::Op& ConfigOperations::OpOf(uint32_t code) {
    static const Op kReadConfig = {"Read configuration aborted.",
                                   "Upgrade KARVO software before reading configuration.",
                                   "Error during reading configuration.",
                                   "          KARVO is not connected.",
                                   &WorkerPosters::UpdateGUI_Message_Error_Read_Config_Start,
                                   &WorkerPosters::UpdateGUI_Message_Error_Read_Config_Stop,
                                   true};
    static const Op kReadStatistics = {"Read statistics aborted.",
                                       "Upgrade KARVO software before reading statistics.",
                                       "Error during reading statistics.",
                                       "          KARVO is not connected.",
                                       &WorkerPosters::UpdateGUI_Message_Error_Read_Statistics_Start,
                                       &WorkerPosters::UpdateGUI_Message_Error_Read_Statistics_Stop,
                                       true};
    static const Op kResetStatistics = {"Read statistics aborted.",
                                        "Upgrade KARVO software before reading statistics.",
                                        "",
                                        "          KARVO is not connected.",
                                        &WorkerPosters::UpdateGUI_Message_Error_Reset_Statistics_Start,
                                        &WorkerPosters::UpdateGUI_Message_Error_Reset_Statistics_Stop,
                                        true};
    static const Op kRestore = {"Restoring factory settings aborted.",
                                "Upgrade KARVO software before restoring factory settings.",
                                "Error during restoring factory settings.",
                                "            KARVO is not connected.",
                                &WorkerPosters::UpdateGUI_Message_Error_Restore_Default_Config_Start,
                                &WorkerPosters::UpdateGUI_Message_Error_Restore_Default_Config_Stop,
                                false};
    static const Op kSave = {"Save aborted.",
                             "Upgrade KARVO software before saving configuration.",
                             "Error during saving configuration.",
                             "      KARVO is not connected.",
                             &WorkerPosters::UpdateGUI_Message_Error_Save_Config_Start,
                             &WorkerPosters::UpdateGUI_Message_Error_Save_Config_Stop,
                             false};
    static const Op kClear = {"Clearing DTC aborted.",
                              "Upgrade KARVO software before clearing DTC.",
                              "Error during clearing DTC.",
                              "   KARVO is not connected.",
                              &WorkerPosters::UpdateGUI_Message_Error_Clear_Errors_Start,
                              &WorkerPosters::UpdateGUI_Message_Error_Clear_Errors_Stop,
                              false};
    switch (code) {
    case KCmd_ReadStatistics: return kReadStatistics;
    case KCmd_ResetStatistics: return kResetStatistics;
    case KCmd_RestoreFactorySettings: return kRestore;
    case KCmd_SaveConfig: return kSave;
    case KCmd_ClearErrors: return kClear;
    default: return kReadConfig;
    }
}

ConfigOperations::ConfigOperations(Links links) : links_(std::move(links)) {}

// ---- small steps ----

void ConfigOperations::Message(const std::string& text, EvtColour colour) const {
    links_.posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, text, colour);
}

// The colour goes into the device object first, then the command is sent. Since the result is
// ignored, a lost LED command does not make an operation fail.
void ConfigOperations::Led(A_Led_Color colour) const {
    links_.karvo.Set_Led_Color(colour);
    links_.karvo.Command(K_Command_Set_Led_Color);  // result not needed
}

// Address and value are set before the command that sends them. True means that an acknowledgement
// came, which does not prove that this byte was stored; SaveConfig reads the configuration back
// for that reason.
bool ConfigOperations::WriteEeprom(uint8_t address, uint8_t value) const {
    links_.karvo.Set_Write_EEPROM_Byte(address, value);
    return links_.karvo.Command(K_Command_Write_EEPROM_Byte) == K_OK;
}

// From here the window may post this slot again, and Serve drops any copy of the old record still
// in the queue.
void ConfigOperations::EndJob(CommandSlot& slot) const { slot.SetPending(false); }

// The slot's record as it is now, so that an abort byte set meanwhile travels with it.
void ConfigOperations::Repost(CommandSlot& slot) const {
    // The pending flag is left set, so the window's posting rule refuses a second request while
    // this copy waits.
    wxMutexLocker lock(slot.mutex);
    slot.Post(links_.queue);
}

// Resetting once_ lets the next trouble with this command start the dialog again. The stop event
// is posted even if no dialog was started.
void ConfigOperations::Stop(uint32_t code) {
    once_[code] = false;
    (links_.posters.*OpOf(code).stop)();
}

// ---- serving one record ----

void ConfigOperations::Serve(const QueueKCmd& record) {
    const uint32_t code = static_cast<uint32_t>(record.code);
    // The code indexes both the slots and once_, so nothing may use it before this test.
    if (!Serves(code) || links_.slots == nullptr) return;
    CommandSlot& slot = links_.slots[code];

    // A copy left over from an operation that has ended would run it again.
    if (!slot.IsPending()) {
        std::printf("Device command %u dropped: not pending\n", static_cast<unsigned>(code));
        return;
    }

    Karvo& karvo = links_.karvo;
    // These two commands have no entry in OpOf and skip the common tests below. ReadErrors makes
    // its own connection and software tests; LoadDefaultSettings also works without a unit.
    if (code == KCmd_ReadErrors) {
        ReadErrors(slot);
        return;
    }
    if (code == KCmd_LoadDefaultSettings) {
        LoadDefaultSettings(slot);
        return;
    }

    const Op& op = OpOf(code);
    // Tested before the connection, so that an operation waiting for an absent unit can still be
    // cancelled. The byte comes from the received copy: an abort set while a record is queued
    // takes effect with the next copy made from the slot.
    if (record.IsAborted()) {
        karvo.SetCommunitationErrorState(false);
        Message(op.abort);
        EndJob(slot);
        Stop(code);
        return;
    }
    if (!karvo.IsConnected()) {
        Waiting(code, slot);
        return;
    }
    if (!karvo.GetKarvoSoftwareState()) {
        Message(op.noFirmware);
        karvo.SetCommunitationErrorState(false);
        EndJob(slot);
        // A dialog opened while the operation waited closes with it.
        if (once_[code]) Stop(code);
        return;
    }

    // Reset for each served record, so Fail can add one copy for this run, however many steps
    // fail.
    reposted_ = false;
    switch (code) {
    case KCmd_ReadConfig: ReadConfig(slot); break;
    case KCmd_ReadStatistics: ReadStatistics(slot); break;
    case KCmd_ResetStatistics: ResetStatistics(slot); break;
    case KCmd_RestoreFactorySettings: RestoreFactorySettings(slot); break;
    case KCmd_SaveConfig:
        // Without data a retry could not succeed, so the job ends here instead of going through
        // Fail.
        if (record.data == nullptr) {
            std::printf("Save configuration without data\n");
            EndJob(slot);
            Stop(code);
            break;
        }
        // The window leaves the record alone while the save is pending.
        SaveConfig(slot, *static_cast<const SaveConfigRequest*>(record.data));
        break;
    case KCmd_ClearErrors: ClearErrors(slot); break;
    default: break;
    }
}

// Keeps a command alive while the unit is absent: each pass puts the record back in the queue,
// until the unit returns or an abort arrives. The first pass starts the dialog, clears the
// message, sets the error state and turns the LED to the error colour; while that state holds,
// later passes just re-post.
void ConfigOperations::Waiting(uint32_t code, CommandSlot& slot) {
    Karvo& karvo = links_.karvo;
    const Op& op = OpOf(code);
    if (!once_[code]) {
        once_[code] = true;
        (links_.posters.*op.start)(op.notConnected);
    }
    // Must come before the state is set below. If the state is already set, as Fail does, the
    // message on screen is kept.
    if (!karvo.GetCommunitationErrorState()) Message("");
    {
        // Testing and posting under one lock keeps the pending flag from changing in between.
        wxMutexLocker lock(slot.mutex);
        if (slot.pending) slot.Post(links_.queue);
    }
    if (!karvo.GetCommunitationErrorState()) {
        karvo.SetCommunitationErrorState(true);
        if (karvo.Get_Led_Color() != A_Led_Error) Led(A_Led_Error);
    }
}

// Schedules a retry of the whole operation and shows the failure. The job is not ended and the
// dialog is not stopped, so both last until a later run succeeds or is aborted. Callers return
// straight afterwards, except the parameter loop of SaveConfig, which goes on to the extra
// settings.
void ConfigOperations::Fail(uint32_t code, CommandSlot& slot) {
    const Op& op = OpOf(code);
    // One copy per record served: a save that goes on after a failed write adds none.
    if (!reposted_) {
        Repost(slot);
        reposted_ = true;
    }
    links_.karvo.SetCommunitationErrorState(true);
    if (op.disconnectFirst) {
        if (links_.deviceDisconnected) links_.deviceDisconnected();
        Message(op.failure, evtcolour::Red);
    } else {
        Message(op.failure, evtcolour::Red);
        if (links_.deviceDisconnected) links_.deviceDisconnected();
    }
    // If Waiting has already started the dialog with the not-connected text, that dialog stays and
    // just the message line shows this failure.
    if (!once_[code]) {
        once_[code] = true;
        (links_.posters.*op.start)(op.failure);
    }
}

// ---- the operations ----

void ConfigOperations::ReadConfig(CommandSlot& slot) {
    Led(A_Led_Busy);
    if (links_.karvo.Command(K_Command_Get_Config) != K_OK) {
        Fail(KCmd_ReadConfig, slot);
        return;
    }
    links_.posters.UpdateGUI_AfterKarvoRestoreDefaultSettings();
    links_.posters.UpdateGUI_AfterKarvoConfigRead();
    Message("Configuration read successfully.");
    Led(A_Led_Connected);
    Stop(KCmd_ReadConfig);
    EndJob(slot);
}

// Reads the trouble codes without an error dialog or an abort test. When the unit is absent, the
// record is used up without a re-post and the slot stays pending.
void ConfigOperations::ReadErrors(CommandSlot& slot) {
    Karvo& karvo = links_.karvo;
    if (!karvo.IsConnected()) return;  // stays pending; the connection reads the codes
    if (!karvo.GetKarvoSoftwareState()) {
        Message("Upgrade KARVO software before reading DTC.");
        karvo.SetCommunitationErrorState(false);
        EndJob(slot);
        return;
    }
    Led(A_Led_Busy);
    if (karvo.Command(K_Command_Get_Errors) != K_OK) {
        // Re-posts directly instead of calling Fail, which would take its texts and dialog from
        // the read-configuration entry.
        Repost(slot);
        karvo.SetCommunitationErrorState(true);
        Message("Error during reading DTC.", evtcolour::Red);
        if (links_.deviceDisconnected) links_.deviceDisconnected();
        return;
    }
    Led(A_Led_Connected);
    links_.posters.UpdateGUI_AfterKarvoErrorsRead();
    Message("DTC read successfully.");
    EndJob(slot);
}

void ConfigOperations::ReadStatistics(CommandSlot& slot) {
    Led(A_Led_Busy);
    // The second part is requested only after the first has succeeded. If either fails, the retry
    // begins with the first part again and the window gets no half-read statistics.
    if (links_.karvo.Command(K_Command_Get_Statistics_1) != K_OK ||
        links_.karvo.Command(K_Command_Get_Statistics_2) != K_OK) {
        Fail(KCmd_ReadStatistics, slot);
        return;
    }
    links_.posters.UpdateGUI_AfterKarvoStatisticsRead();
    Message("Statistics read successfully.");
    Led(A_Led_Connected);
    Stop(KCmd_ReadStatistics);
    EndJob(slot);
}

void ConfigOperations::ResetStatistics(CommandSlot& slot) {
    Led(A_Led_Busy);
    Led(A_Led_Connected);
    Stop(KCmd_ResetStatistics);
    EndJob(slot);
}

// Restores the defaults in the unit, reads them back, lets the trigger rule adjust four values,
// writes those that changed and reads everything once more. A failure at any step leads to a retry
// from Prepare_Write.
void ConfigOperations::RestoreFactorySettings(CommandSlot& slot) {
    Karvo& karvo = links_.karvo;
    const uint32_t code = KCmd_RestoreFactorySettings;
    Led(A_Led_Busy);
    if (karvo.Command(K_Command_Prepare_Write) != K_OK) return Fail(code, slot);
    links_.posters.UpdateGUI_AfterKarvoRestoreDefaultSettings();
    if (karvo.Command(K_Command_Restore_Defaults) != K_OK) return Fail(code, slot);
    // Brings the restored defaults into the device object; without this read the rule below would
    // work on the values from before the restore.
    if (karvo.Command(K_Command_Get_Config) != K_OK) return Fail(code, slot);

    // The rule works on local copies, so the device object still holds the unit's values for
    // comparison. If sensitivity goes in as 2 and comes out as 3, it is written; if it comes out
    // as 2, the write is skipped.
    uint8_t sensitivity = karvo.GetConfigParameter(Parameter_TRIGGERSENSITIVITY);
    uint8_t aug_mode = karvo.GetAugMode();
    uint8_t aug1 = karvo.GetAugModeConfig();
    uint8_t aug2 = karvo.GetAugModeConfig2();
    RestoreDefaultTriggerConfig(karvo.GetTriggerState(), sensitivity, aug_mode, aug1, aug2);

    // Only what the rule changed reaches the unit; each value is stored after its write.
    if (sensitivity != karvo.GetConfigParameter(Parameter_TRIGGERSENSITIVITY) &&
        !WriteEeprom(kEepromTriggerSensitivity, sensitivity))
        return Fail(code, slot);
    karvo.SetConfigParameter(Parameter_TRIGGERSENSITIVITY, sensitivity);
    if (aug_mode != karvo.GetAugMode() && !WriteEeprom(kEepromAugMode, aug_mode)) return Fail(code, slot);
    karvo.SetAugMode(aug_mode);
    if (aug1 != karvo.GetAugModeConfig() && !WriteEeprom(kEepromAugConfig1, aug1)) return Fail(code, slot);
    karvo.SetAugModeConfig(aug1);
    if (aug2 != karvo.GetAugModeConfig2() && !WriteEeprom(kEepromAugConfig2, aug2)) return Fail(code, slot);
    karvo.SetAugModeConfig2(aug2);

    // Refreshes the device object from the unit before the window is told to show the
    // configuration.
    if (karvo.Command(K_Command_Get_Config) != K_OK) return Fail(code, slot);
    Led(A_Led_Connected);
    links_.posters.UpdateGUI_AfterKarvoConfigRead();
    Message("Factory settings restored.");
    Stop(code);
    EndJob(slot);
}

// Fills the window with defaults and sends nothing to the unit. With a unit connected, the trigger
// values are those the device object already holds; otherwise sensitivity 2, AUG mode 0 and AUG
// settings 2 and 4 are used.
void ConfigOperations::LoadDefaultSettings(CommandSlot& slot) {
    const Karvo& karvo = links_.karvo;
    links_.posters.UpdateGUI_AfterKarvoRestoreDefaultSettings();
    if (karvo.IsConnected())
        links_.posters.UpdateGUI_LoadDefaultSettings(karvo.GetConfigParameter(Parameter_TRIGGERSENSITIVITY),
                                                     karvo.GetAugMode(), karvo.GetAugModeConfig(),
                                                     karvo.GetAugModeConfig2());
    else
        links_.posters.UpdateGUI_LoadDefaultSettings(2, 0, 2, 4);
    EndJob(slot);
}

// Writes the whole request, reads it back and reports success if both agree. The request must stay
// unchanged until EndJob, because a retry reads the same data block again.
void ConfigOperations::SaveConfig(CommandSlot& slot, const SaveConfigRequest& r) {
    Karvo& karvo = links_.karvo;
    const uint32_t code = KCmd_SaveConfig;
    Message("Saving...");
    Led(A_Led_Busy);
    if (karvo.Command(K_Command_Prepare_Write) != K_OK) return Fail(code, slot);

    // The parameters; a failed write stops them, but the extra settings are still tried.
    bool failed = false;
    // The index serves as both parameter number and EEPROM address: parameters[3] goes to address
    // 3.
    for (unsigned i = 0; i < 11; ++i) {
        if (!WriteEeprom(static_cast<uint8_t>(i), r.parameters[i])) {
            Fail(code, slot);
            // Remembered because the later writes may all succeed; without it the save would go on
            // to report success and end the job while its retry is still queued.
            failed = true;
            break;
        }
        karvo.SetConfigParameter(static_cast<Parameter>(i), r.parameters[i]);
    }

    // Cycle detection and block shot only when they change; a byte other than 0 or 1
    // writes nothing.
    struct Switch {
        uint8_t address;
        bool on;
        uint8_t wanted;
        // A pointer to the matching setter lets one loop handle both settings.
        void (Karvo::*set)(bool);
    };
    const Switch switches[] = {
        {0x12, karvo.IsCycleDetectionActivated(), r.cycle_detection, &Karvo::SetCycleDetectionStatus},
        {0x0B, karvo.IsBlockShotActivated(), r.block_shot, &Karvo::SetBlockShotStatus},
    };
    for (const Switch& s : switches) {
        // With the setting on, a wanted 0 is written and a wanted 1 is skipped; with it off, 1 is
        // written and 0 is skipped. A wanted 7 matches neither case.
        const bool write = (s.on && s.wanted == 0) || (!s.on && s.wanted == 1);
        if (!write) continue;
        // The device object is updated after the write has succeeded. If it were updated first, a
        // retry after a failed write would see no change and skip the byte.
        if (!WriteEeprom(s.address, s.wanted)) return Fail(code, slot);
        (karvo.*s.set)(s.wanted != 0);
    }

    // From here on each value enters the device object before its command is sent, and a failure
    // ends this run at once.
    karvo.SetRifleType(r.rifle_type);
    if (karvo.Command(K_Command_Set_Rifle_Type) != K_OK) return Fail(code, slot);
    karvo.SetSniperDelay(r.sniper_delay);
    if (!WriteEeprom(0x0D, r.sniper_delay)) return Fail(code, slot);
    karvo.SetAugMode(r.aug_mode);
    if (!WriteEeprom(kEepromAugMode, r.aug_mode)) return Fail(code, slot);
    karvo.SetAugModeConfig(r.aug_config1);
    if (!WriteEeprom(kEepromAugConfig1, r.aug_config1)) return Fail(code, slot);
    karvo.SetAugModeConfig2(r.aug_config2);
    if (!WriteEeprom(kEepromAugConfig2, r.aug_config2)) return Fail(code, slot);
    karvo.SetTriggerEqualizer(r.trigger_equalizer);
    // Older firmware skips the write without counting as a failure, though the device object still
    // takes the value.
    if (HasEqualizer(karvo) && !WriteEeprom(0x0E, r.trigger_equalizer))
        return Fail(code, slot);

    if (failed) return;  // already re-posted: the whole save runs again

    // An acknowledgement names no address: a late one from an earlier write can be taken
    // for a write the unit never got. Only what reads back is saved; anything else is a
    // failed write, and the whole save runs again when the unit is back.
    if (!ReadsBackAsSaved(r)) return Fail(code, slot);

    // Once the job has ended the window may fill the record for the next save.
    const std::string note = r.note;
    // r refers to the slot's data block, which PostSaveRequestIfIdle may overwrite as soon as the
    // flag is clear, so nothing below may read r.
    EndJob(slot);
    Led(A_Led_Connected);
    links_.posters.UpdateGUI_AfterKarvoRestoreDefaultSettings();
    links_.posters.UpdateGUI_AfterKarvoConfigRead();
    if (note.empty())
        Message("Configuration saved.");
    else
        Message("Configuration saved." + note, kOrange);
    Stop(code);
}

// Reads the configuration back into the device object and compares it with what the
// save wrote: every parameter and extra setting, cycle detection and block shot as on or
// off where the record asks for one of them, the equalizer from firmware 1.9 on.
bool ConfigOperations::ReadsBackAsSaved(const SaveConfigRequest& r) const {
    Karvo& karvo = links_.karvo;
    const bool has_equalizer = HasEqualizer(karvo);
    // Taken before the read below, which refills the device object.
    const uint8_t saved_equalizer = karvo.GetTriggerEqualizer();
    // A failed read counts as a mismatch for the caller. After a successful one the device object
    // holds the unit's own switch states, so a retry decides from those whether cycle detection
    // and block shot need writing.
    if (karvo.Command(K_Command_Get_Config) != K_OK) return false;
    // Below 1.9 the unit has no equalizer; the device object keeps the page's value.
    if (!has_equalizer) karvo.SetTriggerEqualizer(saved_equalizer);

    bool same = true;
    for (unsigned i = 0; i < 11; ++i)
        same = same && karvo.GetConfigParameter(static_cast<Parameter>(i)) == r.parameters[i];
    // A byte above 1 wrote nothing in SaveConfig, so there is nothing to compare. Otherwise 1 must
    // read back as on and 0 as off.
    if (r.cycle_detection <= 1) same = same && karvo.IsCycleDetectionActivated() == (r.cycle_detection != 0);
    if (r.block_shot <= 1) same = same && karvo.IsBlockShotActivated() == (r.block_shot != 0);
    same = same && karvo.GetRifleType() == r.rifle_type && karvo.GetSniperDelay() == r.sniper_delay &&
           karvo.GetAugMode() == r.aug_mode && karvo.GetAugModeConfig() == r.aug_config1 &&
           karvo.GetAugModeConfig2() == r.aug_config2;
    if (has_equalizer) same = same && karvo.GetTriggerEqualizer() == r.trigger_equalizer;
    if (!same) std::printf("Save configuration - the unit does not hold what was written\n");
    return same;
}

void ConfigOperations::ClearErrors(CommandSlot& slot) {
    Karvo& karvo = links_.karvo;
    const uint32_t code = KCmd_ClearErrors;
    Led(A_Led_Busy);
    if (karvo.Command(K_Command_Prepare_Write) != K_OK) return Fail(code, slot);
    if (karvo.Command(K_Command_Clear_Errors) != K_OK) return Fail(code, slot);
    // The 30 flags in the device object are cleared by hand, because the codes are not read again.
    // This waits until the unit has accepted the command, so a failure leaves the known codes in
    // place.
    for (unsigned i = 0; i < 30; ++i) karvo.SetErrorStatus(i, false);
    Led(A_Led_Connected);
    links_.posters.UpdateGUI_AfterKarvoErrorsRead();
    Message("DTC cleared successfully.");
    Stop(code);
    EndJob(slot);
}

// Posts a save unless one is still pending, in which case it returns false and leaves the data
// block alone, since the worker may be reading it. Test, copy and post share one hold of the
// slot's mutex, so two callers cannot both find the slot idle.
bool PostSaveRequestIfIdle(CommandSlot& slot, KarvoCommandQueue& queue, const SaveConfigRequest& request) {
    wxMutexLocker lock(slot.mutex);
    if (slot.pending) return false;
    // Copied before the post, because the worker may serve the record as soon as it is queued.
    if (slot.data != nullptr) *static_cast<SaveConfigRequest*>(slot.data) = request;
    slot.pending = true;
    // Clears an abort left from an earlier save, which would otherwise cancel this one when it is
    // served.
    slot.record.abort.store(0);
    queue.Post(slot.record);
    return true;
}

}  // namespace voka
