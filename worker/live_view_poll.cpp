// The live view of a connected unit: one poll per step of the connected state. It reads
// the unit's live state with one command, shows the sensors on the Configuration page and
// plays a click when the trigger or the selector moves.
#include "worker/worker.h"

#include "worker/frame_ids.h"

#include <cstdio>

#include "click_player.h"
#include "live_view.h"
#include "settings.h"
#include "unit_connection.h"

namespace {
// The variant of a version's number text, read once per text: the number is parsed with a
// stream, and the poll runs a hundred times a second with the same version.
voka::LiveViewVariant VariantOf(const std::string& numberText) {
    thread_local std::string lastText;
    thread_local voka::LiveViewVariant lastVariant{};
    thread_local bool known = false;
    if (!known || numberText != lastText) {
        lastVariant = voka::ChooseLiveViewVariant(numberText);
        lastText = numberText;
        known = true;
    }
    return lastVariant;
}
}  // namespace

long Worker::LiveLabelControl(voka::LiveLabel label) {
    static const long* const controls[] = {
        &FrameIds::ID_STATICTEXT60, &FrameIds::ID_STATICTEXT61, &FrameIds::ID_STATICTEXT62, &FrameIds::ID_STATICTEXT63, &FrameIds::ID_STATICTEXT64,  // trigger sensors 1..5
        &FrameIds::ID_STATICTEXT37, &FrameIds::ID_STATICTEXT51,                                           // gear tooth YES, NO
        &FrameIds::ID_STATICTEXT52, &FrameIds::ID_STATICTEXT53, &FrameIds::ID_STATICTEXT54,                             // SAFE, SEMI, AUTO
        &FrameIds::ID_STATICTEXT38, &FrameIds::ID_STATICTEXT125, &FrameIds::ID_STATICTEXT126,                           // trigger sense
        &FrameIds::ID_STATICTEXT124, &FrameIds::ID_STATICTEXT123,                                         // selector voltages
    };
    const auto index = static_cast<size_t>(label);
    return index < sizeof controls / sizeof controls[0] ? *controls[index] : 0;
}

void Worker::LiveViewPoll() {
    const voka::LiveViewVariant variant = VariantOf(karvo->GetStringVersionNumber());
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
        const long control = LiveLabelControl(update.label);
        if (control == 0) continue;
        const voka::Rgb& c = update.look.colour;
        posters.UpdateGUI_StaticText_SetLabel(control, update.look.text, EvtColour(c.r, c.g, c.b));
    }
    ++LiveViewPolls;

    // Firmware older than 1.7 polls again at once; the others keep the state and delay
    // the connection came with (state 0, no delay).
    if (variant == voka::LiveViewVariant::StateOnly) NextConnectState(CommandConnect_Connected, 0);
}

void Worker::PlayClick(voka::ClickSound sound) {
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
