// The Configuration and Diagnostic Trouble Codes pages as a user meets them: the real
// main window and its worker against the simulated unit. Buttons are clicked and boxes
// chosen through the toolkit's events; the unit's EEPROM and the frames it received show
// what reached it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include "dialogs/comm_error_dialogs.h"
#include "gui/main_frame.h"
#include "gui_support.h"
#include "simulator.h"
#include "unit_test_support.h"

using karvosim::AdapterState;
using karvosim::DeviceKind;
using karvosim::DeviceState;
using unittest::Road;

namespace {

// The colours the tests compare with: black for a plain success on the message line, orange for a
// success with a warning or for defaults not yet saved, red for an error. White is the background
// of a trouble code panel whose code is not set.
const wxColour kBlack(0, 0, 0), kRed(255, 0, 0), kOrange(255, 102, 0), kWhite(255, 255, 255);

// Answers modal dialogs while it lives: `answer` returns the result to give instead of
// showing the dialog, or wxID_NONE to show it.
class Answers : public wxModalDialogHook {
public:
    // Registration follows the object's lifetime, so the block an Answers object stands in decides
    // which dialogs it handles.
    explicit Answers(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
    ~Answers() override { Unregister(); }
    // Each dialog about to be shown modally, in order, whether it was then shown or answered for.
    // The tests use the count to prove that a question was asked once.
    std::vector<wxDialog*> seen;

protected:
    // The toolkit calls this before showing a modal dialog. A result other than wxID_NONE becomes
    // the result of ShowModal and the dialog does not appear.
    int Enter(wxDialog* d) override {
        seen.push_back(d);
        return answer_(d);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> answer_;
};

// Tells the yes/no questions, which are message dialogs, from the window's own error dialogs, so
// that a test can answer the first and let the second open.
bool IsQuestion(wxDialog* d) { return dynamic_cast<wxMessageDialog*>(d) != nullptr; }

// The text labels of a window tree, joined.
std::string Texts(wxWindow* w) {
    // Walks the tree depth first and ends each label with "|". A search for a text followed by "|"
    // therefore also checks that the label ends there.
    std::string out;
    if (auto* t = dynamic_cast<wxStaticText*>(w)) out += std::string(t->GetLabelText().utf8_str()) + "|";
    for (wxWindow* c : w->GetChildren()) out += Texts(c);
    return out;
}

void ClickAbort(wxDialog* d) {
    wxWindow* button = wxWindow::FindWindowByName("ID_BUTTON1", d);
    // A dialog without this button is left alone. It then stays open until something else closes
    // it, such as ModalWatchdog.
    if (button == nullptr) return;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // Runs the button's handler before returning, as a click from the user would.
    button->GetEventHandler()->ProcessEvent(click);
}

// Ends a modal dialog that is still open after `ms` (a test that waits inside it must
// not hang); `fired` says it had to.
class ModalWatchdog : public wxEvtHandler {
public:
    // The timer sends its event to this object, and a modal dialog's own event loop still delivers
    // timer events. That is how the watchdog gets to run while the test is stuck inside ShowModal.
    explicit ModalWatchdog(int ms) : timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<wxDialog*>(w);
                if (d != nullptr && d->IsModal()) {
                    fired = true;
                    // `fired` is set along with this, so a test that got on because of the
                    // watchdog can still fail on it: the dialog looks closed either way.
                    d->EndModal(wxID_NONE);
                }
            }
        });
        // One shot covers the whole life of the object, so `ms` must exceed the sum of the waits a
        // test makes under it, not just the longest one.
        timer_.Start(ms, wxTIMER_ONE_SHOT);
    }
    bool fired = false;

private:
    wxTimer timer_;
};

// Fixture for the tests below. A test connects the window to a simulated unit, sets boxes, clicks
// a button, waits until the command's slot is no longer pending and then for the message line.
// After that it compares the page, the unit's EEPROM and the logged frames.
class UnitConfig : public unittest::UnitWindowTest {
protected:
    // `setup` runs after the version is set and before the window opens, so what it changes is
    // what the window finds when it first connects.
    void Connect(const std::function<void(DeviceState&)>& setup = nullptr, const char* version = "T1.9") {
        StartSimulator(DeviceKind::Unit, [&](DeviceState& d) {
            d.program_version = version;
            if (setup) setup(d);
        });
        OpenWindow();
        ASSERT_TRUE(WaitConnected(15000));
    }

    // Sends the event straight to the button's handlers and returns when they have run, so a
    // command posted by the handler is already pending for the WaitIdle that follows.
    void Click(wxButton* b) {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }
    // The user picks `item` of a radio box.
    void Choose(wxRadioBox* box, int item) {
        ASSERT_LT(item, static_cast<int>(box->GetCount()));
        // SetSelection changes the box without sending an event, so the event is sent by hand to
        // run the page's rules. Tests that call SetSelection alone set a value without those
        // rules.
        box->SetSelection(item);
        wxCommandEvent e(wxEVT_RADIOBOX, box->GetId());
        e.SetInt(item);
        e.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(e);
    }
    // A slot that has not been posted counts as idle too, so this must follow the click. It says
    // that the command ended, not how; the message line tells that.
    bool WaitIdle(int code, int ms) {
        return guitest::PumpUntil([&] { return !frame->KarvoSlots[code].IsPending(); }, ms);
    }
    // Returns a copy, so a snapshot taken before an action can be compared with one taken after
    // it.
    std::array<uint8_t, 256> Eeprom() const { return sim->Device().eeprom; }
    // Changes just the kind of device behind the adapter. The simulated EEPROM stays as it was, so
    // a test can check it while unplugged or set the kind back to replug the same unit.
    void Unplug() {
        sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::None; });
        ASSERT_TRUE(WaitLabel(frame->StaticText69, "Disconnected", 5000));
        guitest::Pump(200);
    }
};

// ---------------------------------------------------------------------- Read

TEST_F(UnitConfig, ReadPutsTheUnitsBytesOnThePage) {
    Connect();
    // The unit changes behind the window's back; Read brings the page in line.
    sim->Edit([](AdapterState&, DeviceState& d) {
        // In the order of the page rather than by address: entries 0 to 10 are the parameters and
        // the rest follow the assignments below. Entry 14, 0x83, goes to 0x0D and holds two
        // settings: sniper delay 3 in the low bits and the check box in bit 7.
        const uint8_t bytes[19] = {2, 4, 3, 2, 1, 3, 2, 1, 2, 3, 1, 1, 0, 1, 0x83, 0, 1, 3, 2};
        for (int a = 0; a < 0x13; ++a) d.eeprom[a] = 0;
        // The unit's map: parameters 0..10 at 0x00..0x0A, block shot 0x0B, rifle type
        // 0x0C, sniper delay 0x0D, equalizer 0x0E, AUG 0x0F..0x11, cycle detection 0x12.
        for (int p = 0; p < 11; ++p) d.eeprom[p] = bytes[p];
        d.eeprom[0x12] = bytes[11];
        d.eeprom[0x0B] = bytes[12];
        d.eeprom[0x0C] = bytes[13];
        d.eeprom[0x0D] = bytes[14];
        d.eeprom[0x0F] = bytes[15];
        d.eeprom[0x10] = bytes[16];
        // AUG2 is stored counted from 1, unlike AUG1 just before it: the 3 written here must
        // appear as selection 2 of RadioBox17.
        d.eeprom[0x11] = bytes[17];
        d.eeprom[0x0E] = bytes[18];
    });
    // Drops the frames of the connection, which reads the configuration as well, so that the check
    // below sees this Read alone.
    sim->ClearLog();
    Click(frame->Button3);
    ASSERT_TRUE(WaitIdle(KCmd_ReadConfig, 5000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "Configuration read successfully.", 2000));
    // The whole configuration comes in one request, 0x13 bytes from address 0x00, framed by two
    // adapter LED commands.
    EXPECT_TRUE(Road(*sim).Contains({"2:04", "r:00:13", "2:03"})) << Road(*sim).Describe();

    EXPECT_EQ(2, frame->RadioBox1->GetSelection());
    EXPECT_EQ(4, frame->RadioBox2->GetSelection());
    EXPECT_EQ(3, frame->RadioBox18->GetSelection());
    EXPECT_EQ(2, frame->RadioBox4->GetSelection());
    // The texts of this box depend on the battery protection chosen in RadioBox4, so the label is
    // checked as well as the selection.
    EXPECT_EQ("2.7V", std::string(frame->RadioBox5->GetString(1).utf8_str())) << "LIFE relabels the warning";
    EXPECT_EQ(1, frame->RadioBox5->GetSelection());
    EXPECT_EQ(3, frame->RadioBox6->GetSelection());
    EXPECT_EQ(2, frame->RadioBox7->GetSelection());
    EXPECT_EQ(1, frame->RadioBox8->GetSelection());
    EXPECT_EQ(2, frame->RadioBox9->GetSelection());
    EXPECT_EQ(3, frame->RadioBox10->GetSelection());
    EXPECT_EQ(1, frame->RadioBox11->GetSelection());
    EXPECT_EQ(1, frame->RadioBox12->GetSelection());
    EXPECT_EQ(0, frame->RadioBox13->GetSelection());
    EXPECT_EQ(1, frame->ComboBox3->GetSelection());
    EXPECT_EQ(3, frame->RadioBox14->GetSelection());
    EXPECT_TRUE(frame->CheckBox1->GetValue());
    EXPECT_EQ(0, frame->RadioBox15->GetSelection());
    EXPECT_EQ(1, frame->RadioBox16->GetSelection());
    EXPECT_EQ(2, frame->RadioBox17->GetSelection());
    EXPECT_EQ(2, frame->RadioBox3->GetSelection());
    EXPECT_EQ(A_Led_Connected, sim->Adapter().led);
    EXPECT_EQ(0, Road(*sim).Count("w")) << "a read writes nothing";
}

// ---------------------------------------------------------------------- Save

struct SaveCase {
    // One row of the save table: the state of sensors and page before the save, then the bytes,
    // frames and message expected from it.
    const char* name;
    const char* version;
    uint8_t triggerStatus;  // the sensors as the last connection reported them
    // Runs after a fresh Read, so a row sets just the boxes it is about and the others keep the
    // unit's values.
    std::function<void(UnitConfig*, DVM_OSX_MainFrame*)> page;
    // Holds the addresses worth checking in a row; the ones left out are not compared.
    std::map<int, uint8_t> bytes;     // EEPROM address -> value after the save
    // Each entry must match exactly one frame. "w:00" counts writes to address 0x00 with any
    // value, while "w:12:00" also fixes the value.
    std::vector<std::string> written;  // writes that must come
    std::vector<std::string> never;    // writes that must not come
    const char* message;
    wxColour colour;
};

// The rows are lambdas that receive a UnitConfig pointer, through which the protected Choose
// cannot be called. Pick makes it public, and the rows cast down to reach it, which holds because
// the running fixture is a UnitConfigSave.
class UnitConfigSave : public UnitConfig {
public:
    void Pick(wxRadioBox* box, int item) { Choose(box, item); }
};

TEST_F(UnitConfigSave, Table) {
    // Sensor n is bit 0x10 >> (n - 1) of the trigger status, and a box counts from 0. Status 0x04
    // with selection 2 is therefore sensor 3, and status 0x08 with selection 1 is sensor 2, the
    // numbers found in the expected warnings.
    const std::vector<SaveCase> cases = {
        {"every byte at its address",
         "T1.9",
         0,
         [](UnitConfig*, DVM_OSX_MainFrame* f) {
             f->RadioBox1->SetSelection(2);
             f->RadioBox2->SetSelection(5);
             f->RadioBox18->SetSelection(3);
             f->RadioBox4->SetSelection(1);
             f->RadioBox5->SetSelection(2);
             f->RadioBox6->SetSelection(4);
             f->RadioBox7->SetSelection(2);
             f->RadioBox8->SetSelection(1);
             f->RadioBox9->SetSelection(1);
             f->RadioBox10->SetSelection(2);
             f->RadioBox11->SetSelection(1);
             f->RadioBox14->SetSelection(3);
             // Saved in one byte with RadioBox14: selection 3 and the checked box give 0x83 at
             // address 0x0D.
             f->CheckBox1->SetValue(true);
             // With AUG mode off the row expects 3 at the AUG1 address 0x10, the same value as the
             // sensitivity set above, although no AUG box is touched. It also expects no write to
             // 0x12 or 0x0B, as those two settings have not changed.
             f->RadioBox3->SetSelection(2);
         },
         {{0x00, 2}, {0x01, 5}, {0x02, 3}, {0x03, 1}, {0x04, 2}, {0x05, 4}, {0x06, 2}, {0x07, 1}, {0x08, 1},
          {0x09, 2}, {0x0A, 1}, {0x0D, 0x83}, {0x0F, 0}, {0x10, 3}, {0x0E, 2}},
         {"w:00", "w:0A", "w:0D:83", "w:0E:02"},
         {"w:12", "w:0B"},
         "Configuration saved.",
         kBlack},
        {"no equalizer before 1.9", "T1.8", 0, [](UnitConfig*, DVM_OSX_MainFrame* f) { f->RadioBox3->SetSelection(2); },
         {}, {"w:00", "w:11"}, {"w:0E"}, "Configuration saved.", kBlack},
        {"cycle detection and 30-rounds limit only when they change",
         "T1.9",
         0,
         [](UnitConfig* t, DVM_OSX_MainFrame* f) {
             // Chosen with an event because cycle detection switches safe mode, and with it what
             // the page allows. The 30-rounds limit in the next line needs no such rule.
             static_cast<UnitConfigSave*>(t)->Pick(f->RadioBox12, 0);
             f->RadioBox13->SetSelection(1);
         },
         {{0x12, 0}, {0x0B, 1}},
         {"w:12:00", "w:0B:01"},
         {},
         "Configuration saved.",
         kBlack},
        {"covered sensitivity", "T1.9", 0x04, [](UnitConfig*, DVM_OSX_MainFrame* f) { f->RadioBox18->SetSelection(2); },
         {{0x02, 2}}, {}, {}, "Configuration saved. TRIGGER WARNING - Covered sensor (3)", kOrange},
        {"covered AUG1",
         "T1.9",
         0x08,
         [](UnitConfig* t, DVM_OSX_MainFrame* f) {
             // Switches AUG mode on through the page's rules. From then on AUG1 decides the
             // sensitivity: the row expects 1 at 0x02 as well as at 0x10. Selection 2 for AUG2 is
             // stored as 3.
             static_cast<UnitConfigSave*>(t)->Pick(f->RadioBox15, 1);
             f->RadioBox16->SetSelection(1);
             f->RadioBox17->SetSelection(2);
         },
         {{0x0F, 1}, {0x10, 1}, {0x11, 3}, {0x02, 1}},
         {},
         {},
         "Configuration saved. TRIGGER WARNING - Covered sensor (AUG1: 2)",
         kOrange},
        {"AUG2 not above AUG1",
         "T1.9",
         0,
         [](UnitConfig* t, DVM_OSX_MainFrame* f) {
             static_cast<UnitConfigSave*>(t)->Pick(f->RadioBox15, 1);
             f->RadioBox16->SetSelection(1);
             // Selection 0 is stored as 1, the same position as AUG1, so AUG2 is reported although
             // the status of 0 marks no sensor as covered. Position 1 is sensor 2 in the message.
             f->RadioBox17->SetSelection(0);
         },
         {{0x10, 1}, {0x11, 1}},
         {},
         {},
         "Configuration saved. TRIGGER WARNING - Covered sensor (AUG2: 2)",
         kOrange},
        {"both AUG positions",
         "T1.9",
         0x08,
         [](UnitConfig* t, DVM_OSX_MainFrame* f) {
             static_cast<UnitConfigSave*>(t)->Pick(f->RadioBox15, 1);
             f->RadioBox16->SetSelection(1);
             // Both positions are on sensor 2, which 0x08 marks as covered, so the warning names
             // both in one message, AUG1 first.
             f->RadioBox17->SetSelection(0);
         },
         {{0x10, 1}, {0x11, 1}},
         {},
         {},
         "Configuration saved. TRIGGER WARNING - Covered sensor (AUG1: 2, AUG2: 2)",
         kOrange},
    };
    // A new connection is made just when the version differs from the previous row's. The rows go
    // T1.9, T1.8, T1.9, which makes three; `image` is taken again each time.
    std::string last_version;
    std::array<uint8_t, 256> image{};
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.version != last_version) {
            Connect(nullptr, c.version);
            last_version = c.version;
            image = Eeprom();
        }
        // Every case starts from the same unit, read onto the page.
        sim->Edit([&](AdapterState&, DeviceState& d) { d.eeprom = image; });
        // Restoring the EEPROM does not change the page, which still shows the previous row's
        // choices. Reading brings both back to the same state.
        Click(frame->Button3);
        ASSERT_TRUE(WaitIdle(KCmd_ReadConfig, 5000));
        // Lets events still queued from the read run before the row sets its own sensor status and
        // boxes.
        guitest::Pump(100);
        // Set in the window directly instead of in the unit, so the save meets covered sensors
        // that no connection rule has already moved the settings away from.
        frame->TriggerStatus = c.triggerStatus;
        c.page(this, frame);
        // After the read and the page's changes, so the counts below belong to the save alone.
        sim->ClearLog();
        Click(frame->Button4);
        ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 8000));
        ASSERT_TRUE(WaitLabel(frame->StaticText70, c.message, 2000))
            << Label(frame->StaticText70) << "; sensitivity " << int(Eeprom()[0x02]) << ", trigger status "
            << int(frame->TriggerStatus);
        EXPECT_EQ(c.colour, frame->StaticText70->GetForegroundColour());
        const auto eeprom = Eeprom();
        for (const auto& b : c.bytes) EXPECT_EQ(b.second, eeprom[b.first]) << "address " << b.first;
        const Road road(*sim);
        for (const std::string& w : c.written) EXPECT_EQ(1, road.Count(w)) << w << "\n" << road.Describe();
        for (const std::string& w : c.never) EXPECT_EQ(0, road.Count(w)) << w << "\n" << road.Describe();
        // Even a save that ends in a warning is a success: the error dialog must not be open.
        EXPECT_FALSE(frame->DialogErrorSaveConfig->IsModal());
    }
}

TEST_F(UnitConfig, SaveIsPostedOnceWhilePending) {
    Connect();
    // The first write answers late: a second click comes while the save is pending.
    karvosim::Fault slow;
    // Slows a write frame by 300 ms, which keeps the save pending well past the 50 ms after which
    // the second click comes.
    slow.kind = karvosim::FaultKind::Delay;
    slow.command = 'w';
    slow.delay_ms = 300;
    sim->AddFault(slow);
    sim->ClearLog();
    Click(frame->Button4);
    guitest::Pump(50);
    Click(frame->Button4);
    ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 8000));
    // Gives a second save, had one been queued by the second click, the time to reach the unit and
    // be counted.
    guitest::Pump(300);
    // The late reply costs the first write a try; the save itself runs once.
    EXPECT_EQ(1, Road(*sim).Count("w:0A")) << Road(*sim).Describe();
}

// ---------------------------------------------------------------------- factory, defaults

TEST_F(UnitConfig, RestoreFactorySettingsAsksAndMovesOffCoveredSensors) {
    Connect([](DeviceState& d) { d.eeprom[0x4D] = 0x18; });  // sensors 1 and 2 covered
    // No: nothing happens.
    {
        // Answers the question with No and lets other dialogs open. The block ends this object
        // before the one that says Yes is created.
        Answers no([](wxDialog* d) { return IsQuestion(d) ? static_cast<int>(wxID_NO) : static_cast<int>(wxID_NONE); });
        sim->ClearLog();
        Click(frame->Button5);
        guitest::Pump(300);
        EXPECT_EQ(1u, no.seen.size());
        EXPECT_FALSE(frame->KarvoSlots[KCmd_RestoreFactorySettings].IsPending());
        // "D" is the frame that makes the unit restore its factory settings, so a count of 0 shows
        // that the refusal stopped the command before the line.
        EXPECT_EQ(0, Road(*sim).Count("D"));
    }
    Answers yes([](wxDialog* d) { return IsQuestion(d) ? static_cast<int>(wxID_YES) : static_cast<int>(wxID_NONE); });
    sim->ClearLog();
    Click(frame->Button5);
    ASSERT_TRUE(WaitIdle(KCmd_RestoreFactorySettings, 8000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "Factory settings restored.", 2000));
    const Road road(*sim);
    EXPECT_EQ(1, road.Count("D"));
    // The unit resets its own bytes on "D". The writes that may follow are the corrections of the
    // trigger settings: sensitivity at 02 and the AUG mode and positions at 0F to 11.
    for (const Road::Token& t : road.Tokens()) {
        if (t.text.rfind("w:", 0) != 0) continue;
        // In "w:02:03" the two characters after "w:" are the address, here "02".
        const std::string address = t.text.substr(2, 2);
        EXPECT_TRUE(address == "02" || address == "0F" || address == "10" || address == "11") << t.text;
    }
    const auto eeprom = Eeprom();
    // 0x18 covers sensors 1 and 2, which are levels 0 and 1, so 2 is the lowest level left.
    EXPECT_GE(eeprom[0x02], 2) << "the sensitivity is off the covered sensors";
    EXPECT_EQ(eeprom[0x02], frame->RadioBox18->GetSelection()) << "the page shows the unit";
}

TEST_F(UnitConfig, DefaultSettingsFillThePageAndWriteNothing) {
    // The second round has no unit at all, which shows that the defaults come from the program and
    // are not read from the line.
    for (bool unit : {true, false}) {
        SCOPED_TRACE(unit ? "with a unit" : "without a unit");
        if (unit) {
            Connect([](DeviceState& d) { d.eeprom[0x4D] = 0x10; });  // sensor 1 covered
        } else {
            StartSimulator(DeviceKind::None);
            OpenWindow();
            guitest::Pump(300);
        }
        // A page far from the defaults.
        frame->RadioBox1->SetSelection(2);
        frame->RadioBox9->SetSelection(0);
        // Chosen with an event so that safe mode is really on. The checks below can then prove
        // that loading the defaults also takes it off again.
        Choose(frame->RadioBox12, 0);
        frame->RadioBox14->SetSelection(4);
        frame->CheckBox1->SetValue(true);
        sim->ClearLog();
        Click(frame->Button12);
        ASSERT_TRUE(WaitIdle(KCmd_LoadDefaultSettings, 5000));
        ASSERT_TRUE(WaitLabel(frame->StaticText70, "Default settings loaded - press Save to confirm changes.", 2000));
        EXPECT_EQ(kOrange, frame->StaticText70->GetForegroundColour());
        EXPECT_EQ(0, frame->RadioBox1->GetSelection());
        EXPECT_EQ(1, frame->RadioBox2->GetSelection());
        EXPECT_EQ(5, frame->RadioBox9->GetSelection());
        EXPECT_EQ(1, frame->RadioBox12->GetSelection());
        EXPECT_EQ(1, frame->RadioBox13->GetSelection());
        EXPECT_EQ(0, frame->ComboBox3->GetSelection());
        EXPECT_EQ(0, frame->RadioBox14->GetSelection());
        EXPECT_FALSE(frame->CheckBox1->GetValue());
        EXPECT_EQ(0, frame->RadioBox15->GetSelection());
        EXPECT_EQ(1, frame->RadioBox3->GetSelection());
        // With AUG mode off the page shows the sensitivity box and hides the AUG1 box.
        EXPECT_TRUE(frame->RadioBox18->IsShown());
        EXPECT_FALSE(frame->RadioBox16->IsShown());
        EXPECT_TRUE(frame->RadioBox1->IsEnabled()) << "safe mode is off";
        {
            // The flag is read under its mutex, and the block releases the lock before the test
            // goes on.
            wxMutexLocker lock(frame->SafeModeMutex);
            EXPECT_FALSE(frame->SafeModeFlag);
        }
        if (unit) {
            // The default level would be 1, but the rule for covered sensors still applies: sensor
            // 1 is item 0, which must be neither selected nor selectable.
            EXPECT_NE(0, frame->RadioBox18->GetSelection()) << "not on the covered sensor";
            EXPECT_FALSE(frame->RadioBox18->IsItemEnabled(0));
        } else {
            EXPECT_EQ(1, frame->RadioBox18->GetSelection()) << "level 2 with no sensor covered";
        }
        // Loading defaults changes the page alone. Nothing reaches the unit until the user presses
        // Save, and the factory reset is not used either.
        EXPECT_EQ(0, Road(*sim).Count("w"));
        EXPECT_EQ(0, Road(*sim).Count("D"));
    }
}

// ---------------------------------------------------------------------- trouble codes

TEST_F(UnitConfig, ClearAndReadTheTroubleCodes) {
    Connect([](DeviceState& d) {
        d.eeprom[0x46 + 2] = 0x20;  // trouble code 12
        d.eeprom[0x46 + 1] = 0x01;  // trouble code 11
    });
    // The connection has already read the codes, so the panel is coloured before the page is
    // opened.
    ASSERT_NE(kWhite, frame->GetPanelError(12)->GetBackgroundColour());

    // Selecting the page reads the codes, once while the read is pending.
    karvosim::Fault slow;
    slow.kind = karvosim::FaultKind::Delay;
    slow.command = 'r';
    slow.delay_ms = 300;
    sim->AddFault(slow);
    sim->ClearLog();
    // Unlike a radio box, a notebook sends its page events from SetSelection. The four changes run
    // without the event loop in between, so the second visit to page 2 comes while the first read
    // is still pending.
    frame->Notebook1->SetSelection(2);
    frame->Notebook1->SetSelection(1);
    frame->Notebook1->SetSelection(2);
    frame->Notebook1->SetSelection(0);
    ASSERT_TRUE(WaitIdle(KCmd_ReadErrors, 5000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "DTC read successfully.", 2000));
    // Leaves time for a second read to show up in the log if one had been posted.
    guitest::Pump(300);
    EXPECT_EQ(1, Road(*sim).Count("r:46")) << Road(*sim).Describe();

    // A vetoed change reads nothing.
    frame->UpgradeRunning = true;
    sim->ClearLog();
    frame->Notebook1->SetSelection(2);
    // Gives both the return to the old page and a read that should not happen time to occur.
    guitest::Pump(400);
    // Cleared before the checks so that the rest of the test runs without the upgrade guard.
    frame->UpgradeRunning = false;
    EXPECT_EQ(0, frame->Notebook1->GetSelection()) << "the guard put the page back";
    EXPECT_EQ(0, Road(*sim).Count("r:46"));
    EXPECT_FALSE(frame->KarvoSlots[KCmd_ReadErrors].IsPending());

    Answers yes([](wxDialog* d) { return IsQuestion(d) ? static_cast<int>(wxID_YES) : static_cast<int>(wxID_NONE); });
    sim->ClearLog();
    Click(frame->Button7);
    ASSERT_TRUE(WaitIdle(KCmd_ClearErrors, 5000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "DTC cleared successfully.", 2000));
    // Clearing asks first, and asks once.
    EXPECT_EQ(1u, yes.seen.size());
    EXPECT_EQ(1, Road(*sim).Count("C"));
    const auto eeprom = Eeprom();
    // The codes occupy the four bytes 0x46 to 0x49. They must be cleared in the unit itself, not
    // just on the page checked below.
    for (int a = 0x46; a < 0x4A; ++a) EXPECT_EQ(0, eeprom[a]) << a;
    for (unsigned code = 6; code < 30; ++code) EXPECT_EQ(kWhite, frame->GetPanelError(code)->GetBackgroundColour()) << code;
}

// ---------------------------------------------------------------------- the waiting path

struct WaitingCase {
    // One command that needs a unit, with the button that starts it and the dialog that waits for
    // it. Button and dialog are functions of the frame because the table is built before Connect
    // opens the window.
    int code;
    std::function<wxButton*(DVM_OSX_MainFrame*)> button;
    std::function<wxDialog*(DVM_OSX_MainFrame*)> dialog;
    const char* text;   // the dialog's text
    const char* abort;  // the message line afterwards
};

TEST_F(UnitConfig, WaitingForAnUnpluggedUnitEndsWithAbort) {
    const WaitingCase cases[] = {
        {KCmd_ReadConfig, [](DVM_OSX_MainFrame* f) { return f->Button3; },
         [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorReadConfig; }, "          KARVO is not connected.",
         "Read configuration aborted."},
        {KCmd_RestoreFactorySettings, [](DVM_OSX_MainFrame* f) { return f->Button5; },
         [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorRestoreDefault; },
         "            KARVO is not connected.", "Restoring factory settings aborted."},
        {KCmd_SaveConfig, [](DVM_OSX_MainFrame* f) { return f->Button4; },
         [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorSaveConfig; }, "      KARVO is not connected.",
         "Save aborted."},
        {KCmd_ClearErrors, [](DVM_OSX_MainFrame* f) { return f->Button7; },
         [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorClearErrors; }, "   KARVO is not connected.",
         "Clearing DTC aborted."},
    };
    Connect();
    Unplug();
    // Compared with the EEPROM at the end, after all the commands have been aborted.
    const auto before = Eeprom();
    ModalWatchdog watchdog(60000);
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(c.abort);
        // Looked up here and compared by pointer in the hook, so another dialog opening would not
        // be counted as the expected one.
        wxDialog* dialog = c.dialog(frame);
        int opened = 0;
        std::string texts;
        Answers answers([&](wxDialog* d) {
            // Restoring and clearing ask for confirmation before they wait for the unit; Yes leads
            // them on to the dialog under test.
            if (IsQuestion(d)) return static_cast<int>(wxID_YES);
            if (d == dialog) {
                ++opened;
                // Taken while the dialog is about to open, since its text may change by the time
                // the command ends.
                texts = Texts(d);
                // The user reads the dialog for a while, then aborts.
                d->CallAfter([d] { wxTheApp->CallAfter([d] { ClickAbort(d); }); });
            }
            // Lets the dialog really open, because the test is about the wait inside it.
            return static_cast<int>(wxID_NONE);
        });
        // Counts how often the message line goes from some text to empty. Repeated clearing would
        // show as flicker while the command waits, so one clearing at most is accepted below.
        int message_clears = 0;
        std::string last = Label(frame->StaticText70);
        sim->ClearLog();
        Click(c.button(frame));
        ASSERT_TRUE(guitest::PumpUntil(
            [&] {
                // The condition doubles as a sampler: it is evaluated while events are pumped and
                // compares the label with the one seen last time.
                const std::string now = Label(frame->StaticText70);
                if (now != last && now.empty()) ++message_clears;
                last = now;
                return !frame->KarvoSlots[c.code].IsPending();
            },
            8000));
        guitest::Pump(200);
        EXPECT_EQ(1, opened);
        // The leading spaces belong to the label, and the added "|" makes the match reach the
        // label's end.
        EXPECT_NE(std::string::npos, texts.find(std::string(c.text) + "|")) << texts;
        EXPECT_EQ(c.abort, Label(frame->StaticText70));
        EXPECT_FALSE(dialog->IsModal()) << "the stop event found it closed";
        EXPECT_LE(message_clears, 1);
        // The wait may go through many attempts, but the error LED is to be set once, not at each
        // attempt.
        EXPECT_EQ(1, Road(*sim).Count("2:01")) << "LED error once\n" << Road(*sim).Describe();
    }
    EXPECT_EQ(before, Eeprom()) << "nothing written";
    EXPECT_FALSE(watchdog.fired);
}

// ---------------------------------------------------------------------- line failures

TEST_F(UnitConfig, LineFailureAtParameterThreeRetriesTheWholeSaveOnceTheUnitIsBack) {
    Connect();
    karvosim::EepromFault fault;
    // Address 3 is battery protection, set from RadioBox4. Parameters 0 to 2 are written before
    // the failure and 4 must not be written in that attempt.
    fault.address = 3;
    sim->AddEepromFault(fault);
    // What the window shows while the dialog is open (inside its modal loop).
    struct Seen {
        // Filled in from inside the dialog and checked after the save has ended, when the message,
        // colour and status have already changed.
        std::string road, message, status;
        wxColour colour;
        bool pending = false;
        int writes0to2 = 0, writes4 = 0;
    } seen;
    int opened = 0;
    ModalWatchdog watchdog(30000);
    Answers answers([&](wxDialog* d) {
        if (d == frame->DialogErrorSaveConfig) {
            ++opened;
            // The hook runs before the dialog is shown. The deferred call runs once its modal loop
            // handles events, so it sees the window as the user does at that moment.
            d->CallAfter([&] {
                const Road road(*sim);
                seen.road = road.Describe();
                seen.writes0to2 = road.Count("w:00") + road.Count("w:01") + road.Count("w:02");
                seen.writes4 = road.Count("w:04");
                seen.message = Label(frame->StaticText70);
                seen.colour = frame->StaticText70->GetForegroundColour();
                seen.status = Label(frame->StaticText69);
                seen.pending = frame->KarvoSlots[KCmd_SaveConfig].IsPending();
            });
        }
        return static_cast<int>(wxID_NONE);
    });
    // A new value for the very parameter that fails, so finding 2 at address 3 in the end proves
    // that the repeated save wrote it.
    frame->RadioBox4->SetSelection(2);
    sim->ClearLog();
    Click(frame->Button4);
    // The unit comes back by itself (the fault held for one command): the save runs once
    // more and its success closes the dialog.
    ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 20000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "Configuration saved.", 2000));
    EXPECT_EQ(1, opened);
    // One write each for the addresses 0, 1 and 2.
    EXPECT_EQ(3, seen.writes0to2) << seen.road;
    EXPECT_EQ(0, seen.writes4) << "the parameters stop at the failure\n" << seen.road;
    EXPECT_EQ("Error during saving configuration.", seen.message);
    EXPECT_EQ(kRed, seen.colour);
    EXPECT_EQ("Disconnected", seen.status);
    // The command keeps its slot while the dialog is open. That is why the WaitIdle above spans
    // the failure, the reconnection and the repeated save.
    EXPECT_TRUE(seen.pending);
    EXPECT_FALSE(frame->DialogErrorSaveConfig->IsModal()) << "the save's success closed it";
    guitest::Pump(300);
    // The first attempt stopped before 0A, so a single write there belongs to the one complete
    // save that followed.
    EXPECT_EQ(1, Road(*sim).Count("w:0A")) << "one whole save after the failure\n" << Road(*sim).Describe();
    EXPECT_EQ(2, Eeprom()[0x03]);
    EXPECT_FALSE(watchdog.fired);
}

TEST_F(UnitConfig, LateAcknowledgementsNeverReportAWrongByteAsSaved) {
    Connect();
    // The writes of 3 and 4 are acknowledged 300 ms late, both tries of 5 go unanswered:
    // a late "OK" arrives while the write of 5 waits for its own.
    for (int address : {3, 4, 5}) {
        // The writes of 3 and 4 do store their byte and are just acknowledged late. Address 5
        // keeps the fault's default settings, so taking one of the late replies as its own would
        // report a byte as saved that is not there.
        karvosim::EepromFault f;
        f.address = address;
        if (address != 5) {
            f.kind = karvosim::FaultKind::LateReply;
            f.delay_ms = 300;
            f.stores = true;
        }
        sim->AddEepromFault(f);
    }
    int opened = 0;
    std::string message_in_dialog;
    ModalWatchdog watchdog(30000);
    Answers answers([&](wxDialog* d) {
        if (d == frame->DialogErrorSaveConfig) {
            ++opened;
            d->CallAfter([&] { message_in_dialog = Label(frame->StaticText70); });
        }
        return static_cast<int>(wxID_NONE);
    });
    // RadioBox4, 5 and 6 hold the parameters 3, 4 and 5, the three addresses that have faults.
    frame->RadioBox4->SetSelection(2);
    frame->RadioBox5->SetSelection(1);
    frame->RadioBox6->SetSelection(1);
    // The unit must not hold the new value beforehand, or the final check of address 5 would pass
    // without any write.
    ASSERT_NE(Eeprom()[0x05], 1);
    sim->ClearLog();
    Click(frame->Button4);
    ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 20000));
    ASSERT_TRUE(WaitLabel(frame->StaticText70, "Configuration saved.", 2000));
    // The dialog opening is the proof that the missing byte was noticed. Had a late reply been
    // accepted, the save would have ended without it.
    EXPECT_EQ(1, opened) << "the byte that did not land is a failed write";
    EXPECT_EQ("Error during saving configuration.", message_in_dialog);
    EXPECT_FALSE(frame->DialogErrorSaveConfig->IsModal());
    const auto eeprom = Eeprom();
    EXPECT_EQ(2, eeprom[0x03]);
    EXPECT_EQ(1, eeprom[0x04]);
    EXPECT_EQ(1, eeprom[0x05]) << "repaired by the whole save that followed";
    EXPECT_FALSE(watchdog.fired);
}

// A save waiting for the unit must not wait on when one arrives that cannot answer: the command
// ends, its dialog closes and the message asks for an upgrade.
TEST_F(UnitConfig, UnitWithoutFirmwareEndsTheWaitAndClosesTheDialog) {
    Connect();
    Unplug();
    int opened = 0;
    ModalWatchdog watchdog(40000);
    Answers answers([&](wxDialog* d) {
        if (d == frame->DialogErrorSaveConfig) {
            ++opened;
            // While the dialog waits, a unit whose program does not run comes in.
            d->CallAfter([this] {
                // The unit is plugged in from inside the dialog's modal loop, so the save is
                // certain to be waiting already when it appears.
                sim->Edit([](AdapterState&, DeviceState& u) {
                    u.kind = DeviceKind::Unit;
                    u.program_runs = false;
                    u.boot_window_ms = 350;
                });
            });
        }
        return static_cast<int>(wxID_NONE);
    });
    Click(frame->Button4);
    ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 30000));
    guitest::Pump(200);
    // If the watchdog had closed the dialog, the next check would pass all the same, so this one
    // tells the two apart.
    EXPECT_FALSE(watchdog.fired) << "the dialog stayed open";
    EXPECT_FALSE(frame->DialogErrorSaveConfig->IsModal());
    EXPECT_EQ("Upgrade KARVO software before saving configuration.", Label(frame->StaticText70));
    EXPECT_EQ(1, opened);
}


// ---------------------------------------------------------------------- the page at connection

// A configuration in the order of the configuration event: parameters 0 to 10, cycle
// detection, 30-rounds limit, gear type, sniper delay (bit 7 VIB), AUG mode, AUG1, AUG2
// (counted from 1), equalizer; and the EEPROM address of each byte.
using ConfigImage = std::array<uint8_t, 19>;
// Turns a position in ConfigImage into an address: position 11 is at 0x12, 14 at 0x0D and 18 at
// 0x0E. The names below and ShownBy use the same positions, so the three have to change together.
const uint8_t kConfigAddress[19] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                    0x0A, 0x12, 0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x0E};
const char* const kConfigByteName[19] = {"pre-cocking mode", "burst", "sensitivity", "battery protection",
                                         "low-battery warning", "fire selector", "pre-cocking boost", "burst mode",
                                         "ROF control", "battery cells", "ROF stab.", "cycle detection",
                                         "30-rounds limit", "gear type", "sniper delay", "AUG mode", "AUG1", "AUG2",
                                         "equalizer"};

// Picks the 19 configuration bytes out of an EEPROM copy, in the order ShownBy uses, so that unit
// and page can be compared position by position.
ConfigImage HeldBy(const std::array<uint8_t, 256>& eeprom) {
    ConfigImage c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = eeprom[kConfigAddress[i]];
    return c;
}

// What the page shows, byte by byte as the unit keeps it.
ConfigImage ShownBy(DVM_OSX_MainFrame* f) {
    // In parameter order, not by box number: sensitivity, parameter 2, is RadioBox18, while
    // RadioBox3 is the equalizer and comes last.
    wxRadioBox* const parameters[11] = {f->RadioBox1, f->RadioBox2, f->RadioBox18, f->RadioBox4,
                                        f->RadioBox5, f->RadioBox6, f->RadioBox7,  f->RadioBox8,
                                        f->RadioBox9, f->RadioBox10, f->RadioBox11};
    ConfigImage c{};
    for (size_t p = 0; p < 11; ++p) c[p] = static_cast<uint8_t>(parameters[p]->GetSelection());
    c[11] = static_cast<uint8_t>(f->RadioBox12->GetSelection());
    c[12] = static_cast<uint8_t>(f->RadioBox13->GetSelection());
    c[13] = static_cast<uint8_t>(f->ComboBox3->GetSelection());
    // Joins two controls into the one byte the unit keeps: selection 3 with the box checked gives
    // 0x83, without it 0x03.
    c[14] = static_cast<uint8_t>(f->RadioBox14->GetSelection() | (f->CheckBox1->GetValue() ? 0x80 : 0));
    c[15] = static_cast<uint8_t>(f->RadioBox15->GetSelection());
    c[16] = static_cast<uint8_t>(f->RadioBox16->GetSelection());
    // Stored counted from 1, so selection 2 becomes 3.
    c[17] = static_cast<uint8_t>(f->RadioBox17->GetSelection() + 1);
    c[18] = static_cast<uint8_t>(f->RadioBox3->GetSelection());
    return c;
}

// Connecting puts the unit's configuration on the page as a Read would, without Read's
// message and without asking the unit again; a Save right after it writes back what the
// unit holds. Between them the two units differ from the page's start-up values in every
// box (AUG mode is on in one, cycle detection off in the other: the page allows no AUG
// mode in safe mode).
TEST_F(UnitConfig, ConnectingShowsTheUnitsConfigurationAndSaveKeepsIt) {
    const struct Case {
        // The sets obey the page's own rules, or connecting or saving would alter them. With AUG
        // off, sensitivity and AUG1 are both 3 and AUG2 is 4; with AUG on, sensitivity and AUG1
        // are both 1 and AUG2 is 3.
        const char* name;
        ConfigImage unit;
    } cases[] = {
        {"safe mode, AUG off", {2, 4, 3, 1, 2, 3, 2, 1, 2, 2, 1, 0, 0, 2, 0x83, 0, 3, 4, 2}},
        {"AUG on, DSG", {2, 5, 1, 2, 1, 4, 1, 1, 0, 3, 1, 1, 0, 3, 0x02, 1, 1, 3, 0}},
    };
    // Collects over both cases which bytes differ from the start-up page. It is checked after the
    // loop.
    std::array<bool, 19> differs{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSimulator(DeviceKind::Unit, [&](DeviceState& d) {
            for (size_t i = 0; i < c.unit.size(); ++i) d.eeprom[kConfigAddress[i]] = c.unit[i];
        });
        OpenWindow();
        // Has to be taken before events are pumped, as the connection will fill the page with the
        // unit's values.
        const ConfigImage startup = ShownBy(frame);  // the adapter is searched for after 500 ms
        for (size_t i = 0; i < 19; ++i) differs[i] = differs[i] || startup[i] != c.unit[i];
        ASSERT_TRUE(WaitConnected(15000));
        guitest::Pump(200);

        // The unit kept its configuration through the connection (no trigger rule moved it).
        ASSERT_EQ(HeldBy(Eeprom()), c.unit);
        const ConfigImage shown = ShownBy(frame);
        // Converted to int so that a failure prints numbers; a uint8_t could be printed as a
        // character.
        for (size_t i = 0; i < 19; ++i) EXPECT_EQ(int(shown[i]), int(c.unit[i])) << kConfigByteName[i];
        // The rules of a read came with it.
        const bool safe_mode = c.unit[11] == 0;
        EXPECT_EQ(frame->RadioBox1->IsEnabled(), !safe_mode);
        {
            wxMutexLocker lock(frame->SafeModeMutex);
            EXPECT_EQ(frame->SafeModeFlag, safe_mode);
        }
        // The page shows either the AUG1 box or the sensitivity box, depending on the AUG mode.
        EXPECT_EQ(frame->RadioBox16->IsShown(), c.unit[15] != 0);
        EXPECT_EQ(frame->RadioBox18->IsShown(), c.unit[15] == 0);
        // An item can be ruled out in two ways, by disabling the whole box or the single item, and
        // the user can pick it just when both are enabled.
        auto selectable = [](wxRadioBox* box, unsigned item) { return box->IsEnabled() && box->IsItemEnabled(item); };
        EXPECT_FALSE(selectable(frame->RadioBox1, 1)) << "no SMART in safe mode, with AUG or with DSG";
        // Item 0 is ruled out by safe mode in the first case and by gear type 3, DSG, in the
        // second.
        EXPECT_EQ(selectable(frame->RadioBox7, 0), !safe_mode && c.unit[13] != 3) << "LOW boost";
        EXPECT_NE(Label(frame->StaticText70), "Configuration read successfully.");
        {
            const Road road(*sim);
            int reads = 0;
            // Reads before the last "3:01" belong to earlier steps of the connection, so the count
            // starts after it.
            const double power_on = road.LastTimeOf("3:01");
            for (const Road::Token& t : road.Tokens())
                if (t.ms > power_on && unittest::Matches(t.text, "r:00:13")) ++reads;
            EXPECT_EQ(reads, 1) << "only the connection's own read\n" << road.Describe();
        }

        // Compares all 256 bytes, so a save that touched something outside the configuration would
        // be found as well.
        const auto before = Eeprom();
        sim->ClearLog();
        Click(frame->Button4);
        ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 8000));
        ASSERT_TRUE(WaitLabel(frame->StaticText70, "Configuration saved.", 2000)) << Label(frame->StaticText70);
        EXPECT_EQ(HeldBy(Eeprom()), c.unit);
        EXPECT_EQ(Eeprom(), before) << "the save wrote nothing the unit did not hold\n" << Road(*sim).Describe();
        // An unchanged EEPROM would also be the result of a save that sent nothing, so the writes
        // are counted too.
        EXPECT_GT(Road(*sim).Count("w"), 0) << "the save did write";
        // Ends this window before the next case starts its own simulator and window.
        CloseWindow();
    }
    // Checks the test data: a byte equal to the start-up value in both cases would pass even if
    // connecting did not fill in its box.
    for (size_t i = 0; i < 19; ++i) EXPECT_TRUE(differs[i]) << kConfigByteName[i] << " never differs from start-up";
}

// A lost connection leaves no forbidden choice selectable: with the gear type DSG the
// unplug enables PRE-COCKING MODE again, but not its SMART item; neither does the unit's
// return nor leaving safe mode afterwards.
TEST_F(UnitConfig, UnplugAndReplugLeaveSmartForbiddenWithDsg) {
    Connect([](DeviceState& d) {
        d.eeprom[0x0C] = 3;  // DSG
        d.eeprom[0x06] = 1;  // boost MID
        d.eeprom[0x12] = 0;  // cycle detection off
    });
    Click(frame->Button3);
    ASSERT_TRUE(WaitIdle(KCmd_ReadConfig, 5000));
    guitest::Pump(100);
    ASSERT_EQ(3, frame->ComboBox3->GetSelection());
    ASSERT_EQ(0, frame->RadioBox12->GetSelection());
    // Item 1 of PRE-COCKING MODE is SMART. The box and the item are both asked, because safe mode
    // disables the box and the gear type the item.
    auto smart_selectable = [&] { return frame->RadioBox1->IsEnabled() && frame->RadioBox1->IsItemEnabled(1); };
    // Here both reasons hold at once: cycle detection is off and the gear type is DSG. The steps
    // below remove the first and keep the second.
    EXPECT_FALSE(smart_selectable());

    Unplug();
    // With the box enabled again, the item's own state is all that still keeps SMART out; the
    // neighbouring items 0 and 2 must be free.
    EXPECT_TRUE(frame->RadioBox1->IsEnabled()) << "the disconnect enables the box";
    EXPECT_TRUE(frame->RadioBox1->IsItemEnabled(0));
    EXPECT_TRUE(frame->RadioBox1->IsItemEnabled(2));
    EXPECT_FALSE(smart_selectable()) << "unplugged";

    // The EEPROM was kept while unplugged, so the same unit returns, still with DSG and with cycle
    // detection off.
    sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::Unit; });
    ASSERT_TRUE(WaitConnected(15000));
    guitest::Pump(200);
    EXPECT_EQ(3, frame->ComboBox3->GetSelection());
    EXPECT_FALSE(smart_selectable()) << "back";

    // Switching cycle detection on ends safe mode, which enables the whole box. That must not
    // bring SMART back with it.
    Choose(frame->RadioBox12, 1);
    EXPECT_TRUE(frame->RadioBox1->IsEnabled());
    EXPECT_FALSE(smart_selectable()) << "out of safe mode, still DSG";
}

// ---------------------------------------------------------------------- unsaved changes at a reconnection

// What the toolkit does when the user clicks an item or picks an entry: the GTK widget's
// own signal, from which the toolkit makes the window's event.
void CollectRadioButtons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (GTK_IS_RADIO_BUTTON(widget)) out.push_back(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr; l = l->next) CollectRadioButtons(GTK_WIDGET(l->data), out);
    g_list_free(children);
}

void UserClicksItem(wxRadioBox* box, unsigned item) {
    std::vector<GtkWidget*> buttons;
    CollectRadioButtons(box->GetHandle(), buttons);
    const std::string label(box->GetString(item).utf8_str());
    for (GtkWidget* b : buttons) {
        const gchar* text = gtk_button_get_label(GTK_BUTTON(b));
        if (text != nullptr && label == text) {
            gtk_button_clicked(GTK_BUTTON(b));
            guitest::Pump(20);
            return;
        }
    }
    ADD_FAILURE() << "no radio button \"" << label << "\"";
}

void UserPicksEntry(wxComboBox* combo, int item) {
    ASSERT_TRUE(GTK_IS_COMBO_BOX(combo->GetHandle()));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo->GetHandle()), item);
    guitest::Pump(20);
}

void UserTicks(wxCheckBox* box) {
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(box->GetHandle()));
    gtk_button_clicked(GTK_BUTTON(box->GetHandle()));
    guitest::Pump(20);
}

class UnitConfigReconnect : public UnitConfig {
protected:
    // Every reply is lost for `ms`, adapter and unit alike: the unit goes and comes back.
    void RepliesLost(int ms) {
        const int cycles = Road(*sim).Count("3:01");
        karvosim::Fault lost;
        lost.kind = karvosim::FaultKind::Silence;
        lost.command = 0;
        lost.count = -1;
        sim->AddFault(lost);
        guitest::Pump(ms);
        sim->ClearFaults();
        ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("3:01") > cycles; }, 5000))
            << "the unit was not power-cycled\n" << Road(*sim).Describe();
    }
    // The unit's configuration read after its last power-on, and the unit connected.
    bool WaitReadAgain(int ms) {
        const bool read = guitest::PumpUntil(
            [&] {
                const Road road(*sim);
                return road.TimeOf("r:00:13", road.LastTimeOf("3:01")) >= 0;
            },
            ms);
        return read && WaitConnected(ms);
    }
    void Save() {
        sim->ClearLog();
        Click(frame->Button4);
        ASSERT_TRUE(WaitIdle(KCmd_SaveConfig, 8000));
        ASSERT_TRUE(WaitLabel(frame->StaticText70, "Configuration saved.", 2000)) << Label(frame->StaticText70);
    }
};

// BURST 5 and battery protection LIPO, then every reply lost for 1.5 s: the unit is
// reconnected, the page still shows both changes (with the rules of this unit), and Save
// writes them.
TEST_F(UnitConfigReconnect, UnsavedChangesSurviveTheUnitsReturn) {
    Connect([](DeviceState& d) {
        d.eeprom[0x01] = 1;  // BURST 3
        d.eeprom[0x03] = 0;  // battery protection OFF
        d.eeprom[0x12] = 0;  // cycle detection off: the safe mode locks BURST again after the return
    });
    guitest::Pump(200);
    ASSERT_EQ(1, frame->RadioBox2->GetSelection());
    ASSERT_EQ(0, frame->RadioBox4->GetSelection());
    ASSERT_FALSE(frame->PageFill.UserChangedSinceFill()) << "the connection's fill is not the user's";

    // Cycle detection on unlocks BURST; BURST 5; LIPO; trigger sensitivity 3 (the unit
    // holds 2, which its connection also announces).
    UserClicksItem(frame->RadioBox12, 1);
    ASSERT_TRUE(frame->RadioBox2->IsEnabled());
    UserClicksItem(frame->RadioBox2, 3);
    UserClicksItem(frame->RadioBox4, 1);
    UserClicksItem(frame->RadioBox18, 2);
    ASSERT_EQ(2, frame->RadioBox18->GetSelection());
    ASSERT_EQ(3, frame->RadioBox2->GetSelection());
    ASSERT_EQ(1, frame->RadioBox4->GetSelection());
    ASSERT_TRUE(frame->PageFill.UserChangedSinceFill());

    sim->ClearLog();
    RepliesLost(1500);
    ASSERT_TRUE(WaitReadAgain(15000)) << Road(*sim).Describe();
    guitest::Pump(200);

    EXPECT_EQ(3, frame->RadioBox2->GetSelection()) << "BURST 5";
    EXPECT_EQ(1, frame->RadioBox4->GetSelection()) << "LIPO";
    EXPECT_EQ(1, frame->RadioBox12->GetSelection()) << "cycle detection on";
    EXPECT_EQ(2, frame->RadioBox18->GetSelection()) << "trigger sensitivity 3";
    EXPECT_TRUE(frame->RadioBox2->IsEnabled()) << "the page's own cycle detection decides the lock";
    {
        wxMutexLocker lock(frame->SafeModeMutex);
        EXPECT_FALSE(frame->SafeModeFlag);
    }
    // The connected look and the connection's other work came all the same.
    EXPECT_EQ("KARVO", Label(frame->StaticText69));
    EXPECT_EQ(kBlack, frame->StaticText60->GetForegroundColour()) << "the trigger sensors in their connected look";
    EXPECT_TRUE(frame->Button1->IsEnabled());
    EXPECT_EQ(1, sim->Device().eeprom[0x01]) << "nothing saved yet";

    Save();
    const auto eeprom = Eeprom();
    EXPECT_EQ(3, eeprom[0x01]) << "BURST 5\n" << Road(*sim).Describe();
    EXPECT_EQ(1, eeprom[0x03]) << "LIPO";
    EXPECT_EQ(1, eeprom[0x12]) << "cycle detection on";
    EXPECT_EQ(2, eeprom[0x02]) << "trigger sensitivity 3";
    EXPECT_FALSE(frame->PageFill.UserChangedSinceFill()) << "saved: the page holds the unit's configuration";
}

// Unsaved changes, then another unit in its place (another serial number, or the same
// one on other PCB data): the page shows the new unit.
TEST_F(UnitConfigReconnect, AnotherUnitFillsThePage) {
    const struct {
        const char* name;
        const char* serial;
        const char* pcb;
    } cases[] = {
        {"another serial number", "KV00099999", "PCB-KARVO-REV-C1"},
        {"other PCB data", "KV00012345", "PCB-KARVO-REV-D2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect([](DeviceState& d) {
            d.eeprom[0x01] = 1;  // BURST 3
            d.eeprom[0x03] = 0;  // battery protection OFF
        });
        guitest::Pump(200);
        UserClicksItem(frame->RadioBox2, 3);
        UserClicksItem(frame->RadioBox4, 1);

        Unplug();
        EXPECT_EQ(3, frame->RadioBox2->GetSelection()) << "unplugged: the page stays";
        sim->Edit([&](AdapterState&, DeviceState& d) {
            d.kind = DeviceKind::Unit;
            d.serial = karvosim::Bytes(c.serial, c.serial + std::strlen(c.serial));
            d.pcb = karvosim::Bytes(c.pcb, c.pcb + std::strlen(c.pcb));
            d.eeprom[0x01] = 4;  // BURST 8
            d.eeprom[0x03] = 2;  // LIFE
            d.eeprom[0x04] = 1;  // low-battery warning 2.7V
        });
        ASSERT_TRUE(WaitConnected(15000));
        guitest::Pump(200);
        EXPECT_EQ(c.serial, Label(frame->StaticText46));
        EXPECT_EQ(4, frame->RadioBox2->GetSelection());
        EXPECT_EQ(2, frame->RadioBox4->GetSelection());
        EXPECT_EQ(1, frame->RadioBox5->GetSelection());
        EXPECT_EQ("2.7V", std::string(frame->RadioBox5->GetString(1).utf8_str()));
        EXPECT_FALSE(frame->PageFill.UserChangedSinceFill());

        const auto before = Eeprom();
        Save();
        EXPECT_EQ(Eeprom(), before) << "the new unit's configuration written back as it was";
        CloseWindow();
    }
}

// Nothing of the user's on the page (nothing changed, or a change that a Read or a Save
// has since replaced): the same unit, its EEPROM changed behind the program's back,
// comes back and the page shows the new values.
TEST_F(UnitConfigReconnect, WithoutUnsavedChangesTheUnitRefillsThePage) {
    const struct {
        const char* name;
        std::function<void()> before;
    } cases[] = {
        {"nothing changed", [] {}},
        {"a change, then Read",
         [this] {
             UserClicksItem(frame->RadioBox2, 3);
             Click(frame->Button3);
             ASSERT_TRUE(WaitIdle(KCmd_ReadConfig, 5000));
             guitest::Pump(100);
         }},
        {"a change, then Save",
         [this] {
             UserClicksItem(frame->RadioBox9, 2);
             Save();
             guitest::Pump(100);
         }},
        {"a change, then Default Settings",
         [this] {
             UserClicksItem(frame->RadioBox9, 2);
             Click(frame->Button12);
             ASSERT_TRUE(WaitIdle(KCmd_LoadDefaultSettings, 5000));
             guitest::Pump(100);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect([](DeviceState& d) {
            d.eeprom[0x01] = 1;  // BURST 3
            d.eeprom[0x03] = 0;  // battery protection OFF
            d.eeprom[0x0C] = 0;  // STOCK
        });
        guitest::Pump(200);
        c.before();
        ASSERT_FALSE(frame->PageFill.UserChangedSinceFill());

        sim->Edit([](AdapterState&, DeviceState& d) {
            d.eeprom[0x01] = 4;  // BURST 8
            d.eeprom[0x03] = 2;  // LIFE
            d.eeprom[0x0C] = 3;  // DSG
            d.eeprom[0x06] = 1;  // boost MID
        });
        RepliesLost(1500);
        ASSERT_TRUE(WaitReadAgain(15000)) << Road(*sim).Describe();
        guitest::Pump(200);
        EXPECT_EQ(4, frame->RadioBox2->GetSelection());
        EXPECT_EQ(2, frame->RadioBox4->GetSelection());
        EXPECT_EQ(3, frame->ComboBox3->GetSelection());
        EXPECT_FALSE(frame->RadioBox7->IsItemEnabled(0)) << "the DSG rule came with it";
        EXPECT_FALSE(frame->PageFill.UserChangedSinceFill()) << "the program's changes are not the user's";
        CloseWindow();
    }
}

// Only the user's actions count as changes: the toolkit's events from a click, a pick or
// a tick; never the program's selections, fills and rules.
TEST_F(UnitConfigReconnect, OnlyTheUsersActionsCountAsChanges) {
    Connect();
    guitest::Pump(200);
    ASSERT_FALSE(frame->PageFill.UserChangedSinceFill());

    // The program sets every control, and the rules run as the worker's events ask.
    wxRadioBox* const boxes[] = {frame->RadioBox1,  frame->RadioBox2,  frame->RadioBox18, frame->RadioBox4,
                                 frame->RadioBox5,  frame->RadioBox6,  frame->RadioBox7,  frame->RadioBox8,
                                 frame->RadioBox9,  frame->RadioBox10, frame->RadioBox11, frame->RadioBox12,
                                 frame->RadioBox13, frame->RadioBox14, frame->RadioBox3,  frame->RadioBox15,
                                 frame->RadioBox16, frame->RadioBox17};
    for (wxRadioBox* box : boxes) box->SetSelection(static_cast<int>(box->GetCount()) - 1);
    frame->ComboBox3->SetSelection(3);
    frame->CheckBox1->SetValue(true);
    Click(frame->Button3);  // a Read puts the unit back
    ASSERT_TRUE(WaitIdle(KCmd_ReadConfig, 5000));
    guitest::Pump(100);
    EXPECT_FALSE(frame->PageFill.UserChangedSinceFill()) << "programmatic sets";

    const struct {
        const char* name;
        std::function<void()> act;
    } actions[] = {
        {"a radio item clicked", [&] { UserClicksItem(frame->RadioBox9, 1); }},
        {"a gear type picked", [&] { UserPicksEntry(frame->ComboBox3, 2); }},
        {"VIB ticked", [&] { UserTicks(frame->CheckBox1); }},
        {"an item of a box without its own handler", [&] { UserClicksItem(frame->RadioBox14, 2); }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        frame->PageFill.Filled();
        a.act();
        EXPECT_TRUE(frame->PageFill.UserChangedSinceFill());
    }
    // The gear type's pick still ran its rule.
    EXPECT_EQ(2, frame->ComboBox3->GetSelection());
}

}  // namespace
