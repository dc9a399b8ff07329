// The texts and step-button labels of the selector calibration wizard.
//
// The wizard chooses its next step from the label and the instruction text it shows,
// and the worker's calibration steps write exactly those: both sides take every text
// from here, so they cannot drift apart. No toolkit types: the worker side builds
// without the GUI toolkit.
#pragma once

namespace selconf_text {

// Instruction texts.
extern const char* const kStart;      // "Press Start to begin calibration."
extern const char* const kSafe;       // three-position prompts
extern const char* const kSemi;
extern const char* const kAuto;
extern const char* const kSafeSemi;   // two-position prompts
extern const char* const kSemiAuto;
extern const char* const kSave;       // "Press Save to end calibration process."
extern const char* const kSuccess;    // "Calibration process has been ended successfully."
extern const char* const kFirmware;   // firmware too old (both procedures)
// The samples give coefficient bytes the unit must not get (both procedures): the line
// is fine, the run is to be repeated.
extern const char* const kUnusableSamples;

// End texts that differ between the procedures: the three-position form has the
// one-line layout, the two-position form the extra line breaks.
extern const char* const kNotConnected3;
extern const char* const kNotConnected2;
extern const char* const kLineFailure3;
extern const char* const kLineFailure2;

inline const char* NotConnected(bool three_position) {
    return three_position ? kNotConnected3 : kNotConnected2;
}
inline const char* LineFailure(bool three_position) {
    return three_position ? kLineFailure3 : kLineFailure2;
}

// Step-button labels.
extern const char* const kLabelStart;  // "Start"
extern const char* const kLabelNext;   // "Next"
extern const char* const kLabelSave;   // "Save"
extern const char* const kLabelClose;  // "Close"

}  // namespace selconf_text
