#include "worker/selector_calibration.h"

#include <cstdio>

#include "worker/commands.h"
#include "worker/event_payloads.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"
#include "worker/selconf_text.h"

namespace {

constexpr unsigned char kCoeffAutoAddress = 0x43;
constexpr unsigned char kCoeffSafeAddress = 0x44;

// The unit's firmware supports calibration above this version number.
constexpr double kOldestUnsupportedVersion = 1.8;

}  // namespace

struct SelectorCalibrationStep {
    enum Kind { Start, Sample, Save };
    enum Picture { PictureAsItIs, PictureShown, PictureHidden };

    int32_t code;
    Kind kind;
    bool three_position;   // which form of the end texts
    SelectorState state;   // the sample's position (Sample only)
    Picture picture;       // posted before the prompt
    const char* text;      // the next prompt (the success text for Save)
    const char* label;     // the next step-button label
    const char* trace;     // a trace line of the step (Sample and Save)
};

namespace {

using S = SelectorCalibrationStep;
using namespace selconf_text;

// One row per device code, as the wizard walks through them:
// three positions 11 -> 14 -> 15 -> 13 -> 18, two positions 12 -> 16 -> 17 -> 19.
const SelectorCalibrationStep kSteps[] = {
    {KCmd_SelStart, S::Start, true, SelectorState_SAFE, S::PictureAsItIs, kSafe, kLabelNext, nullptr},
    {KCmd_SelStart2, S::Start, false, SelectorState_SAFE, S::PictureShown, kSafeSemi, kLabelNext, nullptr},
    {KCmd_SelAuto, S::Sample, true, SelectorState_AUTO, S::PictureAsItIs, kSave, kLabelSave, "Coeff_Sel_AUTO"},
    {KCmd_SelSafe, S::Sample, true, SelectorState_SAFE, S::PictureAsItIs, kSemi, kLabelNext, "Coeff_Sel_SAFE"},
    {KCmd_SelSemi, S::Sample, true, SelectorState_SEMI, S::PictureAsItIs, kAuto, kLabelNext, "Coeff_Sel_SEMI"},
    {KCmd_SelSafeSemi, S::Sample, false, SelectorState_SAFE_SEMI, S::PictureAsItIs, kSemiAuto, kLabelNext,
     "Coeff_Sel_SAFE_SEMI"},
    {KCmd_SelSemiAuto, S::Sample, false, SelectorState_SEMI_AUTO, S::PictureHidden, kSave, kLabelSave,
     "Coeff_Sel_SEMI_AUTO"},
    {KCmd_SelUpdate, S::Save, true, SelectorState_SAFE, S::PictureAsItIs, kSuccess, kLabelClose,
     "Coeff_Sel_Save_Update"},
    {KCmd_SelUpdate2, S::Save, false, SelectorState_SAFE, S::PictureAsItIs, kSuccess, kLabelClose,
     "Coeff_Sel_Save_Update2"},
};

const SelectorCalibrationStep* StepOf(int32_t code) {
    for (const auto& s : kSteps)
        if (s.code == code) return &s;
    return nullptr;
}

// Clears the slot's pending flag when the step ends, whichever way it ends.
class PendingClearer {
public:
    explicit PendingClearer(CommandSlot& slot) : slot_(slot) {}
    ~PendingClearer() { slot_.SetPending(false); }
    PendingClearer(const PendingClearer&) = delete;
    PendingClearer& operator=(const PendingClearer&) = delete;

private:
    CommandSlot& slot_;
};

}  // namespace

SelectorCalibration::SelectorCalibration(Karvo& karvo, const WorkerPosters& posters,
                                         std::function<bool()> upload_running)
    : karvo_(karvo), posters_(posters), upload_running_(std::move(upload_running)) {}

bool SelectorCalibration::Handles(int32_t code) { return StepOf(code) != nullptr; }

bool SelectorCalibration::Serve(int32_t code, CommandSlot& slot) {
    const SelectorCalibrationStep* step = StepOf(code);
    if (step == nullptr) return false;
    PendingClearer clear(slot);
    switch (step->kind) {
    case S::Start: Start(*step); break;
    case S::Sample: Sample(*step); break;
    case S::Save: Save(*step); break;
    }
    return true;
}

bool SelectorCalibration::UnitReady() const {
    if (!karvo_.IsConnected() || karvo_.GetDeviceID() != DeviceID_Karvo) return false;
    return !(upload_running_ && upload_running_());
}

void SelectorCalibration::Start(const SelectorCalibrationStep& step) {
    if (!UnitReady()) return FailureEnding(NotConnected(step.three_position));
    // No device traffic: the version number was read when the unit connected.
    if (!(karvo_.GetVersionNumber() > kOldestUnsupportedVersion)) return FailureEnding(kFirmware);
    Prompt(step);
}

void SelectorCalibration::Sample(const SelectorCalibrationStep& step) {
    if (!UnitReady()) return FailureEnding(NotConnected(step.three_position));
    if (karvo_.Command(K_Command_Get_ADC) != K_OK) return FailureEnding(LineFailure(step.three_position));
    Prompt(step);
    std::printf("%s\n", step.trace);
    std::fflush(stdout);
    karvo_.SafeADCCoeffSelData(step.state, karvo_.GetADCTemp(), karvo_.GetADCSelAuto(), karvo_.GetADCSelSafe());
}

void SelectorCalibration::Save(const SelectorCalibrationStep& step) {
    std::printf("%s\n", step.trace);
    std::fflush(stdout);
    if (!UnitReady()) return FailureEnding(NotConnected(step.three_position));

    uint8_t coeff_auto = 0, coeff_safe = 0;
    const bool usable = step.three_position ? karvo_.CalculateCoeffSel(coeff_auto, coeff_safe)
                                            : karvo_.CalculateCoeffSel2(coeff_auto, coeff_safe);
    // Bytes made from unsampled words, a mean temperature voltage not above 0.25 V or a
    // coefficient beyond a byte would misplace the unit's selector thresholds: they
    // never reach the unit, and the user is asked to sample again.
    if (!usable) return FailureEnding(kUnusableSamples);

    // All three exchanges are made whatever the earlier ones returned.
    const int prepared = karvo_.Command(K_Command_Prepare_Write);
    karvo_.Set_Write_EEPROM_Byte(kCoeffAutoAddress, coeff_auto);
    const int wrote_auto = karvo_.Command(K_Command_Write_EEPROM_Byte);
    karvo_.Set_Write_EEPROM_Byte(kCoeffSafeAddress, coeff_safe);
    const int wrote_safe = karvo_.Command(K_Command_Write_EEPROM_Byte);
    if (prepared != K_OK || wrote_auto != K_OK || wrote_safe != K_OK)
        return FailureEnding(LineFailure(step.three_position));

    posters_.UpdateGUI_StaticText_SetLabel(SelConfIds::ID_STATICTEXT4, kSuccess, evtcolour::Green);
    posters_.UpdateGUI_Button_Set_Label(SelConfIds::ID_BUTTON1, kLabelClose);
    posters_.UpdateGUI_Button_Set_Enable(SelConfIds::ID_BUTTON2, false);
}

void SelectorCalibration::Prompt(const SelectorCalibrationStep& step) {
    if (step.picture != S::PictureAsItIs)
        posters_.UpdateGUI_StaticBitmap_Show(SelConfIds::ID_STATICBITMAP1, step.picture == S::PictureShown);
    posters_.UpdateGUI_StaticText_SetLabel(SelConfIds::ID_STATICTEXT4, step.text, evtcolour::Black);
    posters_.UpdateGUI_Button_Set_Label(SelConfIds::ID_BUTTON1, step.label);
}

void SelectorCalibration::FailureEnding(const char* text) {
    posters_.UpdateGUI_StaticText_SetLabel(SelConfIds::ID_STATICTEXT4, text, evtcolour::Red);
    posters_.UpdateGUI_Button_Set_Label(SelConfIds::ID_BUTTON1, kLabelClose);
    posters_.UpdateGUI_Button_Set_Enable(SelConfIds::ID_BUTTON2, false);
}
