// The diagnostic report: its text and subject line as plain functions of a snapshot,
// and the snapshot taken from the device object.
//
// The text is 8-bit with CR LF line ends. Texts that come from a device (serial numbers,
// versions, PCB data, trouble-code names) go through CleanDeviceText, so the report and
// the subject are always whole, single-line where they must be, and valid UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "worker/commands.h"

class Karvo;

// "VOKA Control Dororav BETA v1.1": the report's product line and the sender's name.
extern const char* const kReportProductLine;

// One byte read from the unit's EEPROM for the report; `ok` false when the read failed.
struct ReportEepromByte {
    bool ok = false;
    uint8_t value = 0;
};

// Everything the report text needs, taken at one moment.
struct ReportSnapshot {
    // host and user
    std::string date_time;       // "Time of report" text, e.g. 2026-12-26 17:20:25
    std::string os_description;  // UTF-8
    ReportScreenSize screen;
    std::string email, first_name, last_name, country, note;

    // adapter
    bool adapter_connected = false;
    std::string adapter_serial, adapter_version, adapter_pcb;

    // unit or card
    int device_id = 0;  // 1 unit, 2 card, other: not recognised
    bool connected = false;
    bool connected_once = false;  // reached the connected state in this run
    bool replied_once = false;    // answered at least once in this run
    std::string serial, version, pcb;
    bool software_state = false;

    // configuration (the eleven parameters by number, then the extra settings)
    uint8_t parameters[11] = {};
    bool cycle_detection = false;
    bool block_shot = false;
    uint8_t sniper_delay = 0;
    uint8_t equalizer = 0;
    uint8_t aug_mode = 0, aug_config1 = 0, aug_config2 = 0;
    uint8_t rifle_type = 0;

    // trouble codes
    bool dtc_active[30] = {};
    std::string dtc_name[30];

    // live state
    uint8_t gear = 0, trigger = 0, trigger_sense = 0, selector = 0;
    uint16_t adc_temp = 0;

    // internal parameters, in the order read
    ReportEepromByte eeprom[9];  // see kReportEepromAddresses

    // calibration samples: selector-auto and selector-safe words
    uint16_t safe_semi_auto = 0xFFFF, safe_semi_safe = 0xFFFF;
    uint16_t semi_auto_auto = 0xFFFF, semi_auto_safe = 0xFFFF;
};

// The EEPROM addresses of the internal parameters, in the order they are read.
extern const uint8_t kReportEepromAddresses[9];

// Device text for the report and the subject: NUL, control bytes and bytes that are not
// part of a valid UTF-8 sequence each become '?'.
std::string CleanDeviceText(const std::string& text);

// The device kind's name: "KARVO", "VANTRELL PROGRAMMING CARD" or "DEVICE".
std::string ReportDeviceKind(int device_id);

// Whether the report has the unit's sections (configuration, DTC, sensors, internal
// parameters); only then are the EEPROM reads made.
bool ReportHasUnitSections(const ReportSnapshot& s);

std::string BuildReportText(const ReportSnapshot& s);
std::string BuildReportSubject(const ReportSnapshot& s);

// Fills a snapshot from the device object and the request. Makes the nine EEPROM reads
// through Karvo::Command (each once, a failed one gives its N/A form) when the report has
// the unit's sections. Runs on the thread that owns the line.
ReportSnapshot TakeReportSnapshot(Karvo& karvo, const ReportRequest& request, bool connected_once,
                                  bool replied_once, const std::string& date_time);
