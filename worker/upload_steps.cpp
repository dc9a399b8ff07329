#include "worker/upload_steps.h"

#include "device/helpers.h"
#include "device/karvo.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"

using namespace upload_common;

namespace {
constexpr int kMaxBlockWrites = 5;

// What marks a log line that tells of a failure.
const char* const kFailureMarks[] = {"FAIL", "Failed", "failed", "aborted", "Errors: "};

bool TellsFailure(const std::string& line) {
    for (const char* mark : kFailureMarks)
        if (line.find(mark) != std::string::npos) return true;
    return false;
}
}  // namespace

void UploadSteps::Reset(const std::string& version) {
    reupload_passes_ = restart_checks_ = bootloader_attempts_ = block_resends_ = 1;
    version_number_text_ = NumberText(version);
    first_block_ = true;
    image_ = BootImage();
    open_line_.clear();
    failure_lines_.clear();
}

void UploadSteps::TakeImage() { image_ = c_.karvo.TakeBootImage(); }

int UploadSteps::Send(int command) const { return c_.karvo.Command(command, image_); }

bool UploadSteps::BootloaderAttemptLeft() {
    Log(" - Attempting to enter bootloader ... ");
    // Two calls pass, finding 1 and 2; the third finds 3 and fails.
    if (bootloader_attempts_ > 2) {
        Append("FAIL (too many attempts)\n" + CurrentTime() + " - Failed to enter bootloader.\n");
        return false;
    }
    ++bootloader_attempts_;
    return true;
}

UploadSteps::Block UploadSteps::WriteBlock() {
    Karvo& k = c_.karvo;
    // While the first block is not through, each resend restarts the clock, so failed tries do not
    // inflate the estimate.
    if (first_block_) block_start_ms_ = UtcMillis();
    Log(" - Uploading block " + IntToStdString(k.GetBlockCounter()) + " ... \n");
    // The checksum is compared only after an accepted command; either failure counts as one failed
    // try.
    const bool written = Send(K_Command_Write_Block) == K_OK && k.Compare_Last_LRC(image_);
    if (written) {
        block_resends_ = 1;
        const unsigned char next = static_cast<unsigned char>(k.GetBlockCounter() + 1);
        k.SetBlockCounter(next);
        GaugeStep();
        if (first_block_) {
            block_time_ms_ = UtcMillis() - block_start_ms_;
            // 100 blocks at 150 ms give 25000 ms, shown as 25 s. Later blocks take off the same
            // 150 ms, so the last one still shows 10 s. The int64_t keeps the product from
            // overflowing an int.
            remaining_ms_ = int64_t(image_.GetBlocksLength()) * block_time_ms_ + 10000;
            first_block_ = false;
        } else {
            remaining_ms_ -= block_time_ms_;
        }
        const std::string text = "Uploading... (Remaining time: ~" + IntToStdString(int(remaining_ms_ / 1000)) + "s)";
        Label(version_label_, text, evtcolour::Black);
        Label(FrameIds::ID_STATICTEXT70, text, evtcolour::Black);
        // The counter is compared after its increase: with 3 blocks, writing block 2 makes it 3
        // and ends the phase.
        return next == image_.GetBlocksLength() ? Block::WrittenLast : Block::Written;
    }
    Log(" - Block LRC comparison failed (" + IntToStdString(block_resends_) + "/" +
        IntToStdString(kMaxBlockWrites) + ") Resending... \n");
    // Failures 1 to 4 ask for a resend, the fifth gives up. A success puts the counter back to 1,
    // so every block has its own five tries.
    const bool give_up = block_resends_ > 4;
    if (give_up) Log(" - Failed to re-send block\n");
    ++block_resends_;
    return give_up ? Block::GiveUp : Block::Resend;
}

UploadSteps::Table UploadSteps::CheckTable() {
    const int n = c_.karvo.CheckLRCTable(image_);
    Log(" - Checking flash data integrity ... ");
    if (n == 0) {
        Append("Errors not found.\n");
        GaugeStep();
        return Table::Clean;
    }
    Append("Errors: " + IntToStdString(n) + "\n");
    // Passes 1 and 2 go ahead; a table with errors after those finds 3 and ends the upload.
    if (reupload_passes_ > 2) {
        Log(" - Re-uploading blocks failed.\n");
        return Table::GiveUp;
    }
    Log(" - Attempting to re-upload blocks once again ...\n");
    ++reupload_passes_;
    return Table::Reupload;
}

bool UploadSteps::ReuploadNextBlock() {
    Karvo& k = c_.karvo;
    const int block = Karvo::GetReuploadBlock(image_);  // only numbers of the image being uploaded
    if (block < 0) return false;
    Log(" - Re-uploading block " + IntToStdString(block) + " ...\n");
    k.SetBlockCounter(static_cast<unsigned char>(block & 0xFF));
    Send(K_Command_Write_Block);  // the next table tells
    return true;
}

UploadSteps::Restart UploadSteps::CheckRestart(int command, std::string (Karvo::*version)() const,
                                               const std::string& application_letter,
                                               const std::string& bootloader_letter) {
    Karvo& k = c_.karvo;
    // Four calls ask the device; the fifth gives up without sending anything.
    if (restart_checks_ > 4) {
        Append("FAIL (too many attempts)\n" + CurrentTime() + " - Failed to run uploaded software.\n");
        GaugeStep();
        return Restart::GiveUp;
    }
    ++restart_checks_;
    RestartAnswer answer = RestartAnswer::NoAnswer;
    if (k.Command(command) == K_OK) {
        const std::string text = (k.*version)();
        answer = ClassifyRestart(text, application_letter, bootloader_letter);
        if (answer == RestartAnswer::Running) {
            // Replaced only when the new program runs; otherwise the number kept by Reset stays
            // for a later failure display.
            version_number_text_ = NumberText(text);
            Label(version_label_, version_number_text_, evtcolour::Black);
        }
    }
    Append(RestartAnswerText(answer));
    GaugeStep();
    return answer == RestartAnswer::Running ? Restart::Running : Restart::Again;
}

void UploadSteps::EndRefused(const std::string& error, long check_status, long check_button,
                             EvtTimer& upload_timer) const {
    WorkerPosters& p = c_.posters;
    Trace(c_, "Failed during loading data [" + error + "]\n");
    Log(" - Failed during loading data [" + error + "]\n");
    Log(" - Software upload failed.\n");
    WriteFailureLines();
    Label(FrameIds::ID_STATICTEXT70, "Software upload failed.", evtcolour::Red);
    Label(check_status, "-", evtcolour::Black);
    p.UpdateGUI_Button_Set_Enable(check_button, true);
    p.UpdateGUI_Gauge_SetValue(gauge_, 0);
    upload_timer.Stop();
    // Nothing was sent: the adapter still runs its program, the device behind it too,
    // and the unit connection goes on where it was.
    if (c_.karvo.GetProgrammerSoftwareState()) c_.TimerDeviceConnection.Start(0);
}

void UploadSteps::Log(const std::string& text) const {
    const std::string line = CurrentTime() + text;
    c_.posters.UpdateGUI_TextCtrl_AppendText(FrameIds::ID_TEXTCTRL2, line);
    Keep(line);
}

void UploadSteps::Append(const std::string& text) const {
    c_.posters.UpdateGUI_TextCtrl_AppendText(FrameIds::ID_TEXTCTRL2, text);
    Keep(text);
}

// Collects the ended lines of the log that tell of a failure; device texts in them lose
// their control bytes on the way to the terminal.
void UploadSteps::Keep(const std::string& text) const {
    for (char ch : text) {
        if (ch == '\n') {
            if (TellsFailure(open_line_)) failure_lines_.push_back(open_line_);
            open_line_.clear();
        } else {
            const unsigned char u = static_cast<unsigned char>(ch);
            open_line_ += u < 0x20 || u == 0x7F ? '?' : ch;
        }
    }
}

void UploadSteps::WriteFailureLines() const {
    if (!open_line_.empty()) Keep("\n");
    std::string out;
    for (const std::string& line : failure_lines_) out += "Upload log: " + line + "\n";
    failure_lines_.clear();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void UploadSteps::GaugeStep() const { c_.posters.UpdateGUI_Gauge_SetModifiedValue(gauge_, 1); }

void UploadSteps::Label(long control, const std::string& text, EvtColour colour) const {
    c_.posters.UpdateGUI_StaticText_SetLabel(control, text, colour);
}

uint32_t UploadSteps::GaugeRange() const { return uint32_t(image_.GetBlocksLength()) + gauge_extra_; }
