// The steps both firmware upload machines take the same way: the block phase with its
// resends and remaining-time estimate, the flash checksum table and its re-uploads, the
// bootloader entry's attempt count and the restart check. Each machine keeps its own
// states and delays and turns the outcomes below into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "karvo.h"
#include "worker/event_payloads.h"
#include "worker/upload_common.h"
#include "worker/upload_context.h"

class UploadSteps {
public:
    UploadSteps(const UploadSteps&) = delete;
    UploadSteps& operator=(const UploadSteps&) = delete;

protected:
    // `gauge`: the page's progress gauge; `version_label`: the version text of the device
    // being updated; `gauge_extra`: the gauge steps beyond the blocks.
    UploadSteps(const UploadContext& context, long gauge, long version_label, uint32_t gauge_extra)
        : c_(context), gauge_(gauge), version_label_(version_label), gauge_extra_(gauge_extra) {}

    // Forgets the counters, the first block's time and the last upload's blocks (an
    // upload's start), and keeps the number of `version`, the device's version as the
    // upload starts (the restart check replaces it with the new program's).
    void Reset(const std::string& version);

    // Takes this upload's own copy of the blocks the image check just accepted; every
    // step after works on it, whatever another check does to the device object's list.
    void TakeImage();
    // A command of this upload: blocks and block count come from its own copy.
    int Send(int command) const;

    // The first of at most three bootloader entries goes on; the fourth logs the failure.
    bool BootloaderAttemptLeft();

    enum class Block { Written, WrittenLast, Resend, GiveUp };
    // Writes the block the counter names and compares its checksum. Written: the counter
    // is on the next block (WrittenLast: it was the last) and the remaining time is shown.
    Block WriteBlock();

    enum class Table { Clean, Reupload, GiveUp };
    // Reads the outcome of the flash checksum table; at most three re-upload passes.
    Table CheckTable();

    // Sends the next block the table named again; false when none is left.
    bool ReuploadNextBlock();

    enum class Restart { Running, Again, GiveUp };
    // Asks the restarted device for its version with `command` (read back with `version`),
    // at most five times. Running: the new program answers and its number is shown.
    Restart CheckRestart(int command, std::string (Karvo::*version)() const, const std::string& application_letter,
                         const std::string& bootloader_letter);

    // The end of an upload whose image the check refused with `error`, before anything
    // was sent or shown: its lines in the log and the red text, the page's check status
    // (`check_status`) neutral and its Check update (`check_button`) offered again, the
    // upload's timer stopped, and the unit connection, paused for the upload, going on
    // where it was. The machine then sets its state and posts its failure event.
    void EndRefused(const std::string& error, long check_status, long check_button, EvtTimer& upload_timer) const;

    void Log(const std::string& text) const;     // a new line, with the time
    void Append(const std::string& text) const;  // continues the open line
    // The log stays hidden; when an upload fails, the lines of its log that tell why
    // (an image check's "[ERROR [Dn]]", every FAIL and failure line, the abort and the
    // closing "Software upload failed.") go to standard error, one line each, each
    // beginning "Upload log: ". Called by the machines' failure ending.
    void WriteFailureLines() const;
    void GaugeStep() const;
    void Label(long control, const std::string& text, EvtColour colour) const;
    uint32_t GaugeRange() const;

    const UploadContext& c_;
    const long gauge_;
    const long version_label_;
    const uint32_t gauge_extra_;
    std::string version_number_text_;
    BootImage image_;  // the blocks this upload writes, taken at its start

private:
    bool first_block_ = true;
    int64_t block_start_ms_ = 0;
    int64_t block_time_ms_ = 0;
    int64_t remaining_ms_ = 0;
    int32_t reupload_passes_ = 1;
    int32_t restart_checks_ = 1;
    int32_t bootloader_attempts_ = 1;
    int32_t block_resends_ = 1;

    void Keep(const std::string& text) const;
    mutable std::string open_line_;                 // the log's line not yet ended
    mutable std::vector<std::string> failure_lines_;  // this upload's lines that tell a failure
};
