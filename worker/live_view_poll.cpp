// The live view of a connected unit: one poll per step of the connected state. It reads
// the unit's live state with one command, shows the sensors on the Configuration page and
// plays a click when the trigger or the selector moves.
#include "gui/main_frame.h"

#include <cstdio>

#include "click_player.h"
#include "events.h"
#include "live_view.h"
#include "settings.h"
#include "unit_connection.h"

wxStaticText* DVM_OSX_MainFrame::LiveLabelControl(voka::LiveLabel label) {
    wxStaticText* const controls[] = {
        StaticText60, StaticText61, StaticText62, StaticText63, StaticText64,  // trigger sensors 1..5
        StaticText37, StaticText51,                                           // gear tooth YES, NO
        StaticText52, StaticText53, StaticText54,                             // SAFE, SEMI, AUTO
        StaticText38, StaticText125, StaticText126,                           // trigger sense
        StaticText124, StaticText123,                                         // selector voltages
    };
    const auto index = static_cast<size_t>(label);
    return index < sizeof controls / sizeof controls[0] ? controls[index] : nullptr;
}

void DVM_OSX_MainFrame::LiveViewPoll() {
    const voka::LiveViewVariant variant = voka::ChooseLiveViewVariant(karvo->GetStringVersionNumber());
    if (karvo->Command(voka::LiveViewCommand(variant)) != K_OK) {
        DeviceDisconnected();
        NextConnectState(CommandConnect_Reset_Procedure, 0);
        return;
    }

    bool safeMode;
    {
        wxMutexLocker lock(SafeModeMutex);
        safeMode = SafeModeFlag;
    }
    const voka::LiveViewPoll poll = liveView.Poll(variant, safeMode, voka::ReadLiveState(*karvo));

    PlayClick(poll.triggerClick);
    PlayClick(poll.selectorClick);
    for (const voka::LabelUpdate& update : poll.labels) {
        wxStaticText* control = LiveLabelControl(update.label);
        if (control == nullptr) continue;
        const voka::Rgb& c = update.look.colour;
        UpdateGUI_StaticText_SetLabel(control, wxString::FromUTF8(update.look.text), EvtColour(c.r, c.g, c.b));
    }
    ++LiveViewPolls;

    // Firmware older than 1.7 polls again at once; the others keep the state and delay
    // the connection came with (state 0, no delay).
    if (variant == voka::LiveViewVariant::StateOnly) NextConnectState(CommandConnect_Connected, 0);
}

void DVM_OSX_MainFrame::PlayClick(voka::ClickSound sound) {
    if (sound == voka::ClickSound::None) return;
    std::lock_guard<std::mutex> lock(ClickPlayerMutex);
    if (!clickPlayer) {
        // Loaded once, at the first click; an output that cannot play stays silent.
        clickPlayer.reset(new voka::ClickPlayer(
            voka::ClickPlayer::AlsaOutput(voka::settings::Get("VOKA_AUDIO_DEVICE", "default"))));
        clickPlayer->Load(ResourcesFolder);
    }
    clickPlayer->Play(sound);
}
