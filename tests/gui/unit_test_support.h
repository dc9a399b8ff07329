// Support of the unit-connection window tests: the main window with its worker against a
// simulated adapter and device, and the simulator's frame log read as a road of tokens.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/wx.h>

#include "simulator.h"
#include "worker/click_player.h"

class DVM_OSX_MainFrame;

namespace unittest {

// The frames of a simulator log as tokens: a request is its command letter followed by
// its argument bytes in hex ("V", "3:00", "w:1D:AC"); a reply is "<", the letter and,
// for a version reply, its kind letter ("<V:B"). A pattern matches a token when it is
// the token or a prefix of it that ends before a ':' ("r:00" matches "r:00:13").
class Road {
public:
    explicit Road(const karvosim::Simulator& sim);

    int Count(const std::string& pattern) const;
    // Occurrences of `pattern` before the first `stop`.
    int CountBefore(const std::string& pattern, const std::string& stop) const;
    // The patterns occur in this order (not necessarily next to each other).
    bool Contains(const std::vector<std::string>& patterns) const;
    // Time in ms of the first `pattern` after `after_ms`; -1 when there is none.
    double TimeOf(const std::string& pattern, double after_ms = -1) const;
    double LastTimeOf(const std::string& pattern) const;
    // Every supply-off request is followed by at least 40 ms before the supply comes on,
    // and after every power-on at least 80 ms pass before the version is asked.
    bool PowerCycleGapsHold() const;
    std::string Describe() const;

    struct Token {
        std::string text;
        double ms;
    };
    const std::vector<Token>& Tokens() const { return tokens_; }

private:
    std::vector<Token> tokens_;
};

bool Matches(const std::string& token, const std::string& pattern);

class UnitWindowTest : public ::testing::Test {
protected:
    void TearDown() override;

    // A new simulator (the previous one goes) with a unit or card of known identity, the
    // supply off, and the line listed as the only serial port.
    void StartSimulator(karvosim::DeviceKind kind,
                        const std::function<void(karvosim::DeviceState&)>& setup = nullptr);
    // The main window as the application builds it, with a click player that records.
    void OpenWindow();
    void CloseWindow();

    static std::string Label(wxStaticText* text);
    bool WaitLabel(wxStaticText* text, const std::string& label, int ms);
    bool WaitColour(wxStaticText* text, const wxColour& colour, int ms);
    bool WaitFrames(const std::vector<std::string>& patterns, int ms);
    // The unit has been read to its trouble codes after the last power-on and the window
    // shows it connected.
    bool WaitConnected(int ms);
    // The unit stops answering the live view once: the worker disconnects and power-cycles it.
    void ForceReconnect();
    // Changes one live-state byte of the unit (EEPROM 0x4B gear, 0x4C selector, 0x4D
    // trigger sensors, 0x4E trigger sense).
    void SetLive(uint8_t address, uint8_t value);

    std::vector<voka::ClickSound> Clicks();
    bool WaitClicks(size_t count, int ms);

    std::unique_ptr<karvosim::Simulator> sim;
    DVM_OSX_MainFrame* frame = nullptr;

private:
    std::string link_;
    std::mutex clicks_mutex_;
    std::vector<voka::ClickSound> clicks_;
};

}  // namespace unittest
