/*
 * Holds the string literals that the calibration steps post to the wizard as prompts, endings and
 * step-button labels.
 */
#include "worker/selconf_text.h"

namespace selconf_text {

// A namespace-scope const pointer has internal linkage by default; the extern declarations in the
// included header give these external linkage.
const char* const kStart = "Press Start to begin calibration.";
const char* const kSafe = "Switch selector to SAFE.\n\nPress Next.";
const char* const kSemi = "Switch selector to SEMI.\n\nPress Next.";
const char* const kAuto = "Switch selector to AUTO.\n\nPress Next.";
const char* const kSafeSemi = "Switch selector to\nSAFE/SEMI position.\n\nPress Next.";
const char* const kSemiAuto = "Switch selector to\nSEMI/AUTO position.\n\nPress Next.";
const char* const kSave = "Press Save to end calibration process.";
const char* const kSuccess = "Calibration process has been ended successfully.";
// The 1.9 pairs with the test in SelectorCalibration::Start, which refuses version numbers not
// above 1.8.
const char* const kFirmware =
    "Current KARVO firmware does not support selector\ncalibration.\n\nVersion 1.9 or higher is required.";
const char* const kUnusableSamples = "Selector samples were unusable.\n\nPlease repeat the calibration.";

const char* const kNotConnected3 = "KARVO is not connected.\n\nPlease try again after connection.";
const char* const kNotConnected2 = "KARVO is not connected.\n\nPlease try again after\nconnection.";
const char* const kLineFailure3 = "Failed to communicate with KARVO.\n\nPlease try again after connection.";
const char* const kLineFailure2 = "Failed to communicate\nwith KARVO.\n\nPlease try again after\nconnection.";

const char* const kLabelStart = "Start";
const char* const kLabelNext = "Next";
const char* const kLabelSave = "Save";
// Shown after a successful save and after a failure alike, so the label alone does not tell them
// apart.
const char* const kLabelClose = "Close";

}  // namespace selconf_text
