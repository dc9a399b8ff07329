/*
 * Turns the state of a device session into the plain text of a diagnostic report and its one-line
 * subject. TakeReportSnapshot copies the request and the device object's values into a
 * ReportSnapshot; BuildReportText and BuildReportSubject then work from that snapshot alone and
 * never touch the device. ReportHasUnitSections links the two halves: it decides both whether the
 * EEPROM bytes are read and whether the sections that print them appear. The helpers for
 * configuration, sensors and internal parameters start each line with CR LF instead of ending it
 * so, and the caller adds the closing break.
 */
#include "report_text.h"

#include "helpers.h"
#include "karvo.h"
#include "names.h"

const char* const kReportProductLine = "VOKA Control Dororav BETA v1.1";

// The order is shared with EepromIndex and with the snapshot: the byte read from entry k is stored
// in eeprom[k]. Moving an entry here without moving its enumerator would print one address's value
// under another's label.
const uint8_t kReportEepromAddresses[9] = {0x16, 0x17, 0x45, 0x41, 0x42, 0x43, 0x44, 0x3D, 0x3E};

namespace {

// Positions in kReportEepromAddresses, not addresses: E45 is 2 because 0x45 is the third entry
// there.
enum EepromIndex { E16, E17, E45, E41, E42, E43, E44, E3D, E3E };

const char* const CRLF = "\r\n";

// Length of the valid UTF-8 sequence starting at i, or 0.
size_t Utf8SequenceLength(const std::string& t, size_t i) {
    // Plain char may be signed, so the byte is made unsigned first; otherwise 0xC3 could compare
    // as a negative number.
    const unsigned char c = static_cast<unsigned char>(t[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // After 0xE0 a second byte below 0xA0 would encode a value that fits in two bytes, which
        // UTF-8 forbids.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // The same overlong rule for four bytes; after 0xF4 the upper bound keeps the value from
        // passing U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused here, before the loop reads t[i + k].
    if (i + n > t.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(t[i + k]);
        // Only the second byte has the narrowed range; later ones may be anything from 0x80 to
        // 0xBF.
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return n;
}

std::string Dec(unsigned v) { return IntToStdString(static_cast<int>(v)); }
std::string Hex(uint8_t v) { return ByteToHexStdString(v); }

// A configuration parameter's line: its value's name, or ERROR with the byte when the
// value is past the name table.
std::string ParameterLine(const char* label, unsigned parameter, uint8_t value) {
    const auto& names = ConfigValueNames[parameter];
    std::string line = std::string(CRLF) + label;
    // A value equal to the table's size is already past it: with four names, 3 prints the last one
    // and 4 prints ERROR.
    if (value < names.size()) return line + names[value];
    return line + "ERROR (" + Hex(value) + ")";
}

std::string ConfigurationLines(const ReportSnapshot& s) {
    // Indexed by parameter number, like s.parameters and ConfigValueNames, so the three must keep
    // the same order.
    static const char* const labels[11] = {
        "Pre-cocking Mode: ", "Burst: ",         "Trigger Sensitivity: ", "Battery Protection: ",
        "Low Bat. Warning: ", "Fire Selector Mode: ", "Pre-cocking Boost: ", "Burst Mode: ",
        "ROF Control: ",      "Battery Cell: ",  "ROF Stab.: ",
    };
    std::string t;
    for (unsigned p = 0; p < 11; ++p) {
        // Tested before the name table is consulted, so 0x7F has its own text for this parameter
        // alone.
        if (p == Parameter_FIRESELECTORMODE && s.parameters[p] == 0x7F)
            t += "\r\nFire Selector Mode: SAFE MODE";
        else
            t += ParameterLine(labels[p], p, s.parameters[p]);
    }
    t += std::string("\r\nCycle Detection: ") + (s.cycle_detection ? "ON" : "OFF");
    t += std::string("\r\n30-Rounds Limit: ") + (s.block_shot ? "ON" : "OFF");

    static const char* const delays[5] = {"OFF", "0.5s", "1s", "2s", "3s"};
    // One byte carries two settings: the low seven bits choose the delay and the top bit the VIB
    // state. 0x83 gives index 3, "2s", with VIB ON. An ERROR shows the value with the top bit
    // already removed.
    const uint8_t delay = s.sniper_delay & 0x7F;
    t += "\r\nSniper Delay: ";
    t += delay < 5 ? std::string(delays[delay]) : "ERROR (" + Hex(delay) + ")";
    t += (s.sniper_delay & 0x80) ? "  /  VIB: ON" : "  /  VIB: OFF";

    static const char* const equalizers[3] = {"OFF", "EQ1", "EQ2"};
    // Unlike the other settings, a value of 3 or more leaves the whole line out instead of
    // printing ERROR.
    if (s.equalizer < 3) t += std::string("\r\nEqualizer: ") + equalizers[s.equalizer];

    t += "\r\nAUG Mode: ";
    t += s.aug_mode == 0 ? "OFF" : s.aug_mode == 1 ? "ON" : "ERROR (" + Hex(s.aug_mode) + ")";
    const uint8_t augs[2] = {s.aug_config1, s.aug_config2};
    for (int k = 0; k < 2; ++k) {
        t += "\r\nAUG Mode Config " + Dec(k + 1) + ": ";
        // Stored from 0 but shown from 1: 0 prints 1, 4 prints 5, and 5 or more prints ERROR with
        // the stored byte.
        t += augs[k] <= 4 ? Dec(augs[k] + 1u) : "ERROR (" + Hex(augs[k]) + ")";
    }
    static const char* const gears[4] = {"STOCK", "TORQ", "SPEED", "DSG"};
    t += "\r\nGear Type: ";
    t += s.rifle_type < 4 ? std::string(gears[s.rifle_type]) : "ERROR (" + Hex(s.rifle_type) + ")";
    return t;
}

std::string SensorLines(const ReportSnapshot& s) {
    std::string t = "\r\nGear tooth: ";
    t += s.gear == 0 ? "NO" : s.gear == 1 ? "YES" : "ERROR (" + Hex(s.gear) + ")";
    // 0xFF must be tested first, because it also has bit 0x20 set and would otherwise print as
    // five zeros. For the other bytes, bit 0x20 overrides the five low bits.
    if (s.trigger == 0xFF) {
        t += "\r\nTrigger: ERROR";
    } else if (s.trigger & 0x20) {
        t += "\r\nTrigger from 1 to 5: 0 0 0 0 0";
    } else {
        t += "\r\nTrigger from 1 to 5: ";
        // Bit 4 comes first, so 0x12 prints "1 0 0 1 0 ".
        for (int bit = 4; bit >= 0; --bit) t += (s.trigger >> bit) & 1 ? "1 " : "0 ";
    }
    t += "\r\nTrigger sense: ";
    t += s.trigger_sense == 0x85 ? "FIRE" : s.trigger_sense == 0x3F ? "NOT FIRE" : "ERROR";
    t += "\r\nSelector: ";
    // Only bits 2 to 4 decide the position, so 0x11 still reads as SAFE. Exactly one of them must
    // be set: 0x18 has two and ends as ERROR.
    const uint8_t position = s.selector & 0x1C;
    if (s.selector == 0xFF) t += "ERROR";
    else if (position == 0x10) t += "SAFE";
    else if (position == 0x08) t += "SEMI";
    else if (position == 0x04) t += "AUTO";
    else t += "ERROR";
    return t;
}

// The threshold of a sensitivity byte at temperature word T, in unsigned 32-bit
// arithmetic as the unit computes it (a T below 85 wraps).
uint32_t Threshold(uint16_t temp, uint8_t b) {
    // With temp 285 and b 30, d is 200, p is 6000 and the result is 600. With temp 84, d wraps to
    // 4294967295, and b 1 then gives 429496729. The product also keeps just its low 32 bits, so a
    // wider type would change the result.
    const uint32_t d = static_cast<uint32_t>(temp) - 85u;
    const uint32_t p = d * static_cast<uint32_t>(b);
    return p / 10u;
}

std::string U32(uint32_t v) { return std::to_string(v); }

std::string InternalParameterLines(const ReportSnapshot& s) {
    const ReportEepromByte* e = s.eeprom;
    std::string t;
    t += "\r\nINT_CW: ";
    // The first byte is the high one: 0x01 and 0x2C give 300. Both reads must have succeeded,
    // since half a word would be a wrong number.
    t += e[E16].ok && e[E17].ok ? Dec(e[E16].value * 256u + e[E17].value) : "N/A";
    t += "\r\nINT_CT: ";
    // Shown as sign and magnitude, not two's complement: 0x05 prints 5 and 0x85 prints -5. 0x80
    // has its own case so that it prints 0.
    if (!e[E45].ok) t += "N/A";
    else if (e[E45].value > 0x80) t += "-" + Dec(e[E45].value - 128u);
    else if (e[E45].value == 0x80) t += "0";
    else t += Dec(e[E45].value);
    const struct { const char* label; EepromIndex a, b; } pairs[3] = {
        {"\r\nINT_CS_DEF: ", E41, E42}, {"\r\nINT_CS_USR: ", E43, E44}, {"\r\nINT_NP_BC: ", E3D, E3E}};
    for (const auto& p : pairs) {
        t += p.label;
        // The two bytes stay separate numbers here, but one failed read still turns the whole pair
        // into N/A.
        t += e[p.a].ok && e[p.b].ok ? Dec(e[p.a].value) + " " + Dec(e[p.b].value) : "N/A";
    }
    t += "\r\nINT_T: " + Dec(s.adc_temp);
    t += "\r\nINT_A_THR: ";
    // The thresholds use the same two bytes as INT_CS_USR above. The ok test matters because a
    // failed read leaves value 0, which would print as a believable threshold of 0.
    t += e[E43].ok ? U32(Threshold(s.adc_temp, e[E43].value)) : "N/A";
    t += "\r\nINT_S_THR: ";
    t += e[E44].ok ? U32(Threshold(s.adc_temp, e[E44].value)) : "N/A";
    // This one word decides for all four lines. 0xFFFF is its starting value in the snapshot, and
    // the labels are then printed with nothing after them.
    if (s.safe_semi_auto == 0xFFFF) {
        t += "\r\nINT_A_SASE: \r\nINT_S_SASE: \r\nINT_A_SEAU: \r\nINT_S_SEAU: ";
    } else {
        t += "\r\nINT_A_SASE: " + Dec(s.safe_semi_auto);
        t += "\r\nINT_S_SASE: " + Dec(s.safe_semi_safe);
        t += "\r\nINT_A_SEAU: " + Dec(s.semi_auto_auto);
        t += "\r\nINT_S_SEAU: " + Dec(s.semi_auto_safe);
    }
    return t;
}

}  // namespace

std::string CleanDeviceText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Tab, CR and LF count as control bytes too, which is what keeps the cleaned text on a
            // single line.
            out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(text, i);
        // Only the one bad byte is passed over, so a good character after it survives: 0xC3
        // followed by "A" gives "?A".
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        // C1 control characters (U+0080..U+009F) are control bytes too.
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) out += '?';
        else out.append(text, i, n);
        // Both branches above move past the whole sequence, so the two bytes of a C1 character
        // give a single '?'.
        i += n;
    }
    return out;
}

std::string ReportDeviceKind(int device_id) {
    if (device_id == DeviceID_Karvo) return "KARVO";
    if (device_id == DeviceID_ProgrammingCard) return "VANTRELL PROGRAMMING CARD";
    return "DEVICE";
}

// Also true for a device that is gone again, so its serial number, version and PCB data still
// reach the report.
static bool HasIdentity(const ReportSnapshot& s) {
    return s.connected || s.connected_once || s.replied_once;
}

bool ReportHasUnitSections(const ReportSnapshot& s) {
    return HasIdentity(s) && s.software_state && s.device_id == DeviceID_Karvo;
}

std::string BuildReportSubject(const ReportSnapshot& s) {
    // Stricter than the report body: a device that was connected earlier keeps its identity lines
    // there, but the subject gives N/A unless it is connected now.
    if (!s.connected) return "NAME: N/A; SW: N/A; SN: N/A";
    return "NAME: " + ReportDeviceKind(s.device_id) + "; SW: " + CleanDeviceText(s.version) +
           "; SN: " + CleanDeviceText(s.serial);
}

std::string BuildReportText(const ReportSnapshot& s) {
    const std::string kind = ReportDeviceKind(s.device_id);
    std::string t = kReportProductLine;
    t += "\r\n\r\nTime of report - " + s.date_time + CRLF;
    t += "\r\nE-mail - " + s.email + "\r\nFirst name - " + s.first_name + "\r\nLast name - " +
         s.last_name + "\r\nCountry - " + s.country + CRLF;
    t += "\r\nOS Description: " + s.os_description;
    t += "\r\nMAC Address: UNKNOWN";
    t += "\r\nScreen resolution: " + IntToStdString(s.screen.width) + " x " +
         IntToStdString(s.screen.height) + CRLF;
    // The note may run over several lines, so a closing line marks where it ends.
    t += "\r\nUser note:\r\n" + s.note + "\r\nEnd of user note\r\n\r\n";

    if (s.adapter_connected) {
        t += "USB-DROMO: CONNECTED\r\nSerial Number: " + CleanDeviceText(s.adapter_serial) +
             "\r\nSoftware: " + CleanDeviceText(s.adapter_version) +
             "\r\nPCB data: " + CleanDeviceText(s.adapter_pcb) + "\r\n\r\n";
    } else {
        t += "USB-DROMO: NOT CONNECTED\r\n\r\n";
    }

    // A connected device's identity lines follow directly, while the other branch adds a reason
    // and a blank line. connected_once is tested before replied_once, so the stronger statement
    // wins when both are set.
    if (s.connected) {
        t += kind + ": CONNECTED\r\n";
    } else {
        t += kind + ": NOT CONNECTED\r\n";
        if (s.connected_once)
            t += "Additional info: DEVICE WAS CONNECTED AT LEAST ONCE\r\n\r\n";
        else if (s.replied_once)
            t += "Additional info: DEVICE REPLIED AT LEAST ONCE (BUT HAS NEVER FULLY CONNECTED)\r\n\r\n";
        else
            t += "Additional info: DEVICE WAS NOT CONNECTED DURING THE CURRENT APPLICATION SESSION\r\n\r\n";
    }

    if (HasIdentity(s)) {
        t += "Serial Number: " + CleanDeviceText(s.serial) + "\r\nSoftware: " +
             CleanDeviceText(s.version) + "\r\nPCB data: " + CleanDeviceText(s.pcb);
        if (ReportHasUnitSections(s)) {
            t += "\r\n\r\nConfiguration:" + ConfigurationLines(s) + "\r\n\r\n";
            t += "DTC:\r\n";
            for (int i = 0; i < 30; ++i) {
                if (!s.dtc_active[i]) continue;
                // A copy, because the snapshot is const. Line feeds become spaces before the
                // cleaning, which would turn them into '?'.
                std::string name = s.dtc_name[i];
                for (char& c : name)
                    if (c == '\n') c = ' ';
                t += CleanDeviceText(name) + CRLF;
            }
            t += "End of DTC\r\n";
            t += "\r\nSensors:" + SensorLines(s) + "\r\nEnd of sensors\r\n";
            t += "\r\nInternal parameters:" + InternalParameterLines(s) +
                 "\r\nEnd of internal parameters\r\n";
        }
    }
    t += "\r\n\r\nEnd of report";
    return t;
}

// The connection fields, device id and software state must be filled before the EEPROM loop,
// because ReportHasUnitSections reads them from the half-filled snapshot.
ReportSnapshot TakeReportSnapshot(Karvo& karvo, const ReportRequest& request, bool connected_once,
                                  bool replied_once, const std::string& date_time) {
    ReportSnapshot s;
    s.date_time = date_time;
    s.os_description = request.os_description;
    s.screen = request.screen_size;
    s.email = request.email;
    s.first_name = request.first_name;
    s.last_name = request.last_name;
    s.country = request.country;
    s.note = request.user_note;

    std::string path;
    s.adapter_connected = karvo.IsProgrammerConnected(path);
    s.adapter_serial = karvo.GetProgrammerSerialNumber();
    s.adapter_version = karvo.GetProgrammerVersion();
    s.adapter_pcb = karvo.GetProgrammerPCBData();

    s.device_id = karvo.GetDeviceID();
    s.connected = karvo.IsConnected();
    s.connected_once = connected_once;
    s.replied_once = replied_once;
    s.serial = karvo.GetSerial();
    s.version = karvo.GetVersion();
    s.pcb = karvo.GetPCBData();
    s.software_state = karvo.GetKarvoSoftwareState();

    for (unsigned p = 0; p < 11; ++p) s.parameters[p] = karvo.GetConfigParameter(static_cast<Parameter>(p));
    s.cycle_detection = karvo.IsCycleDetectionActivated();
    s.block_shot = karvo.IsBlockShotActivated();
    s.sniper_delay = karvo.GetSniperDelay();
    s.equalizer = karvo.GetTriggerEqualizer();
    s.aug_mode = karvo.GetAugMode();
    s.aug_config1 = karvo.GetAugModeConfig();
    s.aug_config2 = karvo.GetAugModeConfig2();
    s.rifle_type = karvo.GetRifleType();

    for (unsigned i = 0; i < 30; ++i) {
        s.dtc_active[i] = karvo.GetErrorStatus(i);
        s.dtc_name[i] = karvo.GetErrorName(i);
    }

    s.gear = karvo.GetGearState();
    s.trigger = karvo.GetTriggerState();
    s.trigger_sense = karvo.GetTriggerSense();
    s.selector = karvo.GetSelectorState();
    s.adc_temp = karvo.GetADCTemp();

    // The report does not use this temperature; INT_T and the thresholds take the word from
    // GetADCTemp.
    uint16_t temp = 0;
    karvo.GetADCCoeffSelData(SelectorState_SAFE_SEMI, temp, s.safe_semi_auto, s.safe_semi_safe);
    karvo.GetADCCoeffSelData(SelectorState_SEMI_AUTO, temp, s.semi_auto_auto, s.semi_auto_safe);

    // When the sections are left out, no read command is sent and the entries keep ok false.
    if (ReportHasUnitSections(s)) {
        for (int k = 0; k < 9; ++k) {
            // The address has to be set before the command is sent, and the byte is taken only
            // after K_OK. A failure does not stop the loop, so the remaining addresses are still
            // tried.
            karvo.Set_Read_EEPROM_Byte(kReportEepromAddresses[k]);
            s.eeprom[k].ok = karvo.Command(K_Command_Read_EEPROM_Byte) == K_OK;
            s.eeprom[k].value = s.eeprom[k].ok ? karvo.Get_Read_EEPROM_Byte() : 0;
        }
    }
    return s;
}
