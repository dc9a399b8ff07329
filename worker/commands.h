// Records that the window hands to the worker thread: the queue record, the pre-built
// command slots with their pending flag, and the data blocks the commands point to.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <wx/msgqueue.h>
#include "worker/command_queue.h"
#include <wx/thread.h>

class wxDialog;

// One element of the device, adapter or report queue: command code, abort byte and a
// pointer to the command's data (owned by the main window for its whole life).
//
// The abort byte is written by the GUI thread (Abort of a communication-error dialog)
// and read by the worker from the copy it received, so it is kept atomic; copying a
// record copies its current value.
struct QueueCmdRecord {
    int32_t code = 0;
    std::atomic<uint8_t> abort{0};
    void* data = nullptr;

    QueueCmdRecord() = default;
    QueueCmdRecord(int32_t c, void* d) : code(c), data(d) {}
    QueueCmdRecord(const QueueCmdRecord& o) : code(o.code), abort(o.abort.load()), data(o.data) {}
    QueueCmdRecord& operator=(const QueueCmdRecord& o) {
        code = o.code;
        abort.store(o.abort.load());
        data = o.data;
        return *this;
    }
    bool IsAborted() const { return abort.load() != 0; }
};

// The three queues carry records of the same layout.
typedef QueueCmdRecord QueueKCmd;  // device commands (unit or programming card)
typedef QueueCmdRecord QueuePCmd;  // adapter commands
typedef QueueCmdRecord QueueRCmd;  // report jobs

typedef CommandQueue<QueueKCmd> KarvoCommandQueue;
typedef CommandQueue<QueuePCmd> ProgrammerCommandQueue;
typedef CommandQueue<QueueRCmd> ReportCommandQueue;

// Device queue codes.
enum KarvoCommandCode {
    KCmd_ReadConfig = 0,
    KCmd_ReadErrors = 1,
    KCmd_ReadStatistics = 2,
    KCmd_ResetStatistics = 3,
    KCmd_RestoreFactorySettings = 4,
    KCmd_LoadDefaultSettings = 5,
    KCmd_SaveConfig = 6,
    KCmd_ClearErrors = 7,
    KCmd_UpgradeStep = 8,
    KCmd_UpgradeStart = 9,
    KCmd_UpgradeAbort = 10,
    KCmd_SelStart = 11,
    KCmd_SelStart2 = 12,
    KCmd_SelAuto = 13,
    KCmd_SelSafe = 14,
    KCmd_SelSemi = 15,
    KCmd_SelSafeSemi = 16,
    KCmd_SelSemiAuto = 17,
    KCmd_SelUpdate = 18,
    KCmd_SelUpdate2 = 19,
    KCmd_Count = 20,
};

// Adapter queue codes.
enum ProgrammerCommandCode {
    PCmd_UpgradeStart = 0,
    PCmd_UpgradeAbort = 1,
    PCmd_UpgradeStep = 2,
    PCmd_Count = 3,
};

// Report queue code.
enum ReportCommandCode {
    RCmd_Report = 0,
};

// A pre-built command: its queue record, a second pointer to its data block (through
// which the owner writes it), the communication-error dialog of the operation where it
// has one, and for the commands the window posts repeatedly a pending flag under the
// slot's own recursive mutex.
class CommandSlot {
public:
    CommandSlot() : mutex(wxMUTEX_RECURSIVE) {}
    CommandSlot(const CommandSlot&) = delete;
    CommandSlot& operator=(const CommandSlot&) = delete;

    void Init(int32_t code, void* data_block, bool with_pending, wxDialog* dialog = nullptr) {
        record = QueueCmdRecord(code, data_block);
        data = data_block;
        errorDialog = dialog;
        hasPending = with_pending;
        pending = false;
    }

    // The window's posting rule: only while not pending, then pending. Returns whether
    // the record was posted. `clear_abort` clears the abort byte before the post.
    template <class Queue>
    bool PostIfIdle(Queue& queue, bool clear_abort) {
        wxMutexLocker lock(mutex);
        if (pending) return false;
        pending = true;
        if (clear_abort) record.abort.store(0);
        queue.Post(record);
        return true;
    }

    // Posts without any test (upload records, worker re-posts).
    template <class Queue>
    void Post(Queue& queue) { queue.Post(record); }

    bool IsPending() {
        wxMutexLocker lock(mutex);
        return pending;
    }
    void SetPending(bool p) {
        wxMutexLocker lock(mutex);
        pending = p;
    }
    void SetAbort() { record.abort.store(1); }

    QueueCmdRecord record;
    void* data = nullptr;
    wxDialog* errorDialog = nullptr;
    bool hasPending = false;
    bool pending = false;
    wxMutex mutex;
};

// Data of device code 6: the 19 configuration bytes in the order of the configuration
// record, then the trigger warning appended to the success message (empty: none).
struct SaveConfigRequest {
    uint8_t parameters[11] = {};  // Parameter 0..10, each written to EEPROM address = number
    uint8_t cycle_detection = 0;  // 0 off, 1 on (0x12)
    uint8_t block_shot = 0;       // 30-rounds limit (0x0B)
    uint8_t rifle_type = 0;       // gear type (0x0C)
    uint8_t sniper_delay = 0;     // bits 0-6 delay, bit 7 VIB (0x0D)
    uint8_t aug_mode = 0;         // 0x0F
    uint8_t aug_config1 = 0;      // AUG1 sensitivity (0x10)
    uint8_t aug_config2 = 0;      // AUG2 sensitivity (0x11)
    uint8_t trigger_equalizer = 0;  // 0x0E
    std::string note;
};
typedef SaveConfigRequest KarvoSaveConfigData;

// The screen size of a report request.
struct ReportScreenSize {
    int width = 0;
    int height = 0;
};

// Data of report code 0.
struct ReportRequest {
    std::string user_note;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string country;
    bool send = false;  // true: by e-mail; false: save to file_path
    std::string file_path;
    // Host facts, read by the window thread when it fills the request (the worker calls
    // no display function): the screen size in pixels and the OS description as UTF-8.
    ReportScreenSize screen_size;
    std::string os_description;
};

// Data of device codes 8, 9 and 10: the unit or card upload.
struct UnitUpgradeRecord {
    int32_t UnitUpgradeState = 0;
    bool UnitUpgradeFromWeb = false;
};

// Data of adapter codes 0, 1 and 2: the adapter upload.
struct AdapterUpgradeRecord {
    int32_t AdapterUpgradeState = 0;
    bool AdapterUpgradeFromWeb = false;
};

// The state both upload records start in (the upload machines' start step).
constexpr int32_t kUploadStartState = 3;
