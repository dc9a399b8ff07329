// The desktop's model of the devices on the serial line: the USB-Dromo adapter and,
// behind it, the KARVO unit or the programming card.
//
// Driven by the worker thread only. The few fields the window thread reads (version
// texts, adapter-connected flag and path, program file path) are guarded by
// `shared_mutex_`; their getters return copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "crypto.h"
#include "names.h"

enum Parameter {
    Parameter_PRECOCKINGMODE = 0,
    Parameter_BURST = 1,
    Parameter_TRIGGERSENSITIVITY = 2,
    Parameter_BATTERYPROTECTION = 3,
    Parameter_LOWBATWARNING = 4,
    Parameter_FIRESELECTORMODE = 5,
    Parameter_PRECOCKINGBOOST = 6,
    Parameter_BURSTMODE = 7,
    Parameter_ROFCONTROL = 8,
    Parameter_BATTERYCELL = 9,
    Parameter_ROFSTAB = 10,
};

enum DeviceID {
    DeviceID_None = 0,
    DeviceID_Karvo = 1,
    DeviceID_ProgrammingCard = 2,
};

enum A_Led_Color {
    A_Led_Error = 1,
    A_Led_Idle = 2,
    A_Led_Connected = 3,
    A_Led_Busy = 4,
};

enum SelectorState {
    SelectorState_SAFE = 0,
    SelectorState_SEMI = 1,
    SelectorState_AUTO = 2,
    SelectorState_SAFE_SEMI = 3,
    SelectorState_SEMI_AUTO = 4,
};

enum K_Command {
    K_Command_Get_PCB_Data = 0,
    K_Command_Get_Serial = 1,
    K_Command_Get_Version = 2,
    K_Command_Clear_Program_Flag = 3,
    K_Command_Get_Program_Flag = 4,
    K_Command_Write_Block = 5,
    K_Command_Recalculate_LRC_Table = 6,
    K_Command_Get_LRC_Table = 7,
    K_Command_Leds_Enable = 8,
    K_Command_Run_New_Program = 9,
    K_Command_Get_Config = 10,
    K_Command_Get_Temp_Coeff = 11,
    K_Command_Restore_Defaults = 12,
    K_Command_Prepare_Write = 14,
    K_Command_Clear_Errors = 15,
    K_Command_Get_Errors = 16,
    K_Command_Set_Cycle_Detection = 17,
    K_Command_Set_Rifle_Type = 18,
    K_Command_Get_ADC = 19,
    K_Command_Get_Statistics_1 = 20,
    K_Command_Get_Statistics_2 = 21,
    K_Command_Write_EEPROM_Byte = 22,
    K_Command_Read_EEPROM_Byte = 23,
    K_Command_Get_State = 24,
    K_Command_Get_First_Program_Flag = 25,
    K_Command_Set_Led_Color = 26,
    K_Command_Hello = 27,
    K_Command_Set_Ster_Line = 28,
    K_Command_Get_Programmer_Version = 29,
    K_Command_Programmer_Reset = 30,
    K_Command_Get_Programmer_Serial = 31,
    K_Command_Get_Programmer_PCB_Data = 32,
};

// Results of device operations. ReadData gives 0 to 4 (0 valid, 1 time limit without any
// frame, 2 wrong packet size, 3 wrong checksum, 4 reply to another command); WriteData
// gives 0 or 2; Command gives 0, 2 (the last try failed to write) or 3 (no valid reply, or
// a wrong acknowledgement).
enum {
    K_OK = 0,
    K_TIMEOUT = 1,
    K_WRITE_ERROR = 2,
    K_BAD_REPLY = 3,
    K_WRONG_COMMAND = 4,
};

class KarvoConfig {
public:
    KarvoConfig();
    virtual ~KarvoConfig() = default;

    // Declared in the unit's shared-definition order; look up by Parameter number only.
    int32_t precocking_mode = 0;
    int32_t precocking_boost = 0;
    int32_t burst_mode = 0;
    int32_t trigger_sensitivity = 2;
    int32_t battery_protection = 0;
    int32_t low_bat_warning = 0;
    int32_t fire_selector_mode = 0;
    int32_t burst = 1;
    int32_t rof_control = 5;
    int32_t battery_cells = 0;
    int32_t rof_stab = 0;

    // Pointer to the field of a parameter, null outside 0..10.
    int32_t* Field(unsigned p);
    const int32_t* Field(unsigned p) const;
};

class KarvoError {
public:
    KarvoError() = default;
    KarvoError(std::string n, bool a) : name(std::move(n)), active(a) {}
    virtual ~KarvoError() = default;
    std::string name;
    bool active = false;
};

struct StatisticKarvoData {
    uint16_t f1 = 0;   // 0x1E-0x1F
    uint16_t f2 = 0;   // 0x20-0x21
    uint16_t f3 = 0;   // 0x22-0x23
    uint32_t f4 = 0;   // 0x24-0x27
    uint16_t f5 = 0;   // 0x28-0x29
    uint8_t f6 = 0;    // 0x3D (high byte of INT_NP_BC)
    uint8_t f7 = 0;    // 0x3E (low byte of INT_NP_BC)
    uint8_t f8 = 0;    // 0x1B
    uint8_t f9 = 0;    // 0x1C
    uint16_t f10 = 0;  // 0x2A-0x2B
    uint16_t f11 = 0;  // 0x2C-0x2D
    uint16_t f12 = 0;  // 0x2E-0x2F
    uint16_t f13 = 0;  // 0x30-0x31
    uint16_t f14 = 0;  // 0x32-0x33
    uint8_t f15 = 0;   // 0x34
    uint8_t f16 = 0;   // 0x35
    uint8_t f17 = 0;   // 0x36
    uint16_t f18 = 0;  // 0x37-0x38
    uint16_t f19 = 0;  // 0x39-0x3A
    uint16_t f20 = 0;  // 0x3B-0x3C
};

class BootData {
public:
    BootData() { for (auto& b : data) b = 0; }
    virtual ~BootData() = default;
    unsigned char data[128];
    unsigned char lrc = 0;
};

// The blocks one upload writes and the numbers of those it is to write again: a copy of
// the device object's block list taken when the upload starts (Karvo::TakeBootImage).
// A later image check replaces the device object's list, never an upload's copy.
struct BootImage {
    std::vector<BootData> boot_data;
    int boot_data_length = 0;
    std::deque<unsigned char> reupload_blocks;
    // The block count as the device takes it: its low 8 bits.
    unsigned char GetBlocksLength() const { return static_cast<unsigned char>(boot_data_length & 0xFF); }
};

// XOR of the first `count` bytes; 0 when count < 1.
unsigned char GetLRC(const unsigned char* bytes, int count);

// Serial port listing (see serial.cpp for the Linux rules).
bool FindUSBDevices(std::vector<std::string>& ports);
bool FindUSBDevicesIn(std::vector<std::string>& ports, const std::string& sysfs_tty_root,
                      const std::string& dev_root);
int set_interface_attribs(int fd, int speed);

class Karvo {
public:
    Karvo();
    virtual ~Karvo();
    Karvo(const Karvo&) = delete;
    Karvo& operator=(const Karvo&) = delete;

    // ---- link ----
    bool Connect(std::string path);
    void Disconnect();
    bool IsProgrammerConnected(std::string& path);
    void SetProgrammerConnection(bool connected, std::string path);
    int GetLineHandle() const { return fd_; }

    // ---- frames ----
    unsigned char WriteData(const unsigned char* frame, int length);
    unsigned char ReadData(unsigned char command, unsigned char* reply, unsigned int time_limit_ms);
    void FlushTXRX() {}
    // Drops what is waiting on the line now, without waiting for more; returns the count.
    // Command calls it before each request, so that a reply that came too late for an
    // earlier request is never taken for this one.
    int DiscardInput();
    bool UnitBannerSeen() const { return karvo_start_detected_; }
    bool BootBannerSeen() const { return prog_start_detected_; }

    // ---- commands ----
    int Command(K_Command command);
    int Command(int command) { return Command(static_cast<K_Command>(command)); }
    // The same, with the blocks and the block count of `image` for K_Command_Write_Block
    // and K_Command_Leds_Enable instead of the device object's own list.
    int Command(K_Command command, const BootImage& image);
    int Command(int command, const BootImage& image) { return Command(static_cast<K_Command>(command), image); }
    void Set_Led_Color(A_Led_Color colour) { led_color_ = colour; }
    A_Led_Color Get_Led_Color() const { return led_color_; }
    void Set_Write_EEPROM_Byte(unsigned char address, unsigned char value) { eeprom_address_ = address; eeprom_value_ = value; }
    void Set_Read_EEPROM_Byte(unsigned char address) { eeprom_address_ = address; }
    unsigned char Get_Read_EEPROM_Byte() const { return eeprom_byte_read_; }
    void Set_Ster_Line(unsigned char value) { ster_line_ = value; }
    void UpdateErrorData(const unsigned char* bytes);

    // ---- connection ----
    bool IsConnected() const { return karvo_connected_; }
    void SetKarvoConnection(bool c) { karvo_connected_ = c; }
    DeviceID GetDeviceID() const { return device_id_; }
    void SetDeviceID(DeviceID id) { device_id_ = id; }
    bool GetKarvoSoftwareState() const { return karvo_software_state_; }
    void SetKarvoSoftwareState(bool s) { karvo_software_state_ = s; }
    bool GetProgrammerSoftwareState() const { return programmer_software_state_; }
    void SetProgrammerSoftwareState(bool s) { programmer_software_state_ = s; }
    bool GetCommunitationErrorState() const { return communication_error_; }
    void SetCommunitationErrorState(bool s) { communication_error_ = s; }

    // ---- identity (guarded; copies) ----
    std::string GetVersion() const;
    std::string GetSerial() const;
    std::string GetPCBData() const;
    std::string GetProgrammerVersion() const;
    std::string GetProgrammerSerialNumber() const;
    std::string GetProgrammerPCBData() const;
    double GetVersionNumber() const;
    std::string GetStringVersionNumber() const;
    double GetProgrammerVersionNumber() const;
    std::string GetProgrammerStringVersionNumber() const;
    // Test and worker support: set a version text directly.
    void SetVersion(const std::string& v);
    void SetProgrammerVersion(const std::string& v);

    bool GetProgramFlagState() const { return program_flag_; }
    unsigned char GetFirstProgramFlag() const { return first_program_flag_; }

    // ---- configuration ----
    unsigned char GetConfigParameter(Parameter p) const;
    void SetConfigParameter(Parameter p, int value);
    bool IsCycleDetectionActivated() const { return cycle_detection_ != 0; }
    void SetCycleDetectionStatus(bool s) { cycle_detection_ = s ? 1 : 0; }
    bool IsBlockShotActivated() const { return block_shot_ != 0; }
    void SetBlockShotStatus(bool s) { block_shot_ = s ? 1 : 0; }
    unsigned char GetRifleType() const { return rifle_type_; }
    void SetRifleType(unsigned char t) { rifle_type_ = t; }
    unsigned char GetAugMode() const { return aug_mode_; }
    unsigned char GetAugModeConfig() const { return aug_config1_; }
    unsigned char GetAugModeConfig2() const { return aug_config2_; }
    void SetAugMode(unsigned char v) { aug_mode_ = v; }
    void SetAugModeConfig(unsigned char v) { aug_config1_ = v; }
    void SetAugModeConfig2(unsigned char v) { aug_config2_ = v; }
    unsigned char GetSniperDelay() const { return sniper_delay_; }
    void SetSniperDelay(unsigned char v) { sniper_delay_ = v; }
    unsigned char GetTriggerEqualizer() const { return trigger_equalizer_; }
    void SetTriggerEqualizer(unsigned char v) { trigger_equalizer_ = v; }
    unsigned char GetTempCoeff() const { return temp_coeff_; }

    // ---- trouble codes ----
    std::string GetErrorName(unsigned i) const;
    bool GetErrorStatus(unsigned i) const;
    void SetErrorStatus(unsigned i, bool active);

    // ---- live state ----
    unsigned char GetGearState() const { return gear_state_; }
    unsigned char GetSelectorState() const { return selector_state_; }
    unsigned char GetTriggerState() const { return trigger_state_.load(); }
    unsigned char GetTriggerSense() const { return trigger_sense_; }
    unsigned char GetTriggerSense2() const { return trigger_sense2_; }
    uint16_t GetADCTemp() const { return adc_temp_; }
    uint16_t GetADCSelAuto() const { return adc_sel_auto_; }
    uint16_t GetADCSelSafe() const { return adc_sel_safe_; }
    bool IsTriggerSensorCovered(unsigned char n) const;
    unsigned char GetTriggerSensorCovered() const;

    StatisticKarvoData GetStatisticKarvoData() const { return statistics_; }

    // ---- firmware image and boot blocks ----
    unsigned char LoadBootData(std::stringstream& stream);
    bool DecryptData(std::string& error);
    bool DecryptProgrammerData(std::string& error);
    void SetPathToProgramFile(std::string path);
    std::string GetPathToProgramFile() const;
    unsigned char GetBlocksLength() const { return static_cast<unsigned char>(boot_data_length & 0xFF); }
    unsigned char GetBootDataLength() const { return GetBlocksLength(); }
    int GetBootDataCount() const { return boot_data_length; }
    const std::vector<BootData>& GetBootData() const { return boot_data; }
    void SetBlockCounter(unsigned char n) { block_counter = n; }
    unsigned char GetBlockCounter() const { return block_counter; }
    bool Compare_Last_LRC() const;
    int CheckLRCTable();
    int GetReuploadBlock();
    const unsigned char* GetLRCTable() const { return lrc_table; }
    // An upload's own copy of the block list of the last image accepted (no numbers
    // queued), and the three operations above on such a copy: the echoed checksum of
    // its block at the block counter, the device's table against its blocks (the
    // differing numbers queued in the copy), and its next number to write again.
    BootImage TakeBootImage() const;
    bool Compare_Last_LRC(const BootImage& image) const;
    int CheckLRCTable(BootImage& image) const;
    static int GetReuploadBlock(BootImage& image);

    // ---- selector calibration ----
    void SafeADCCoeffSelData(SelectorState state, uint16_t temp, uint16_t sel_auto, uint16_t sel_safe);
    void GetADCCoeffSelData(SelectorState state, uint16_t& temp, uint16_t& sel_auto, uint16_t& sel_safe) const;
    bool CalculateCoeffSel(uint8_t& coeff_auto, uint8_t& coeff_safe);
    bool CalculateCoeffSel2(uint8_t& coeff_auto, uint8_t& coeff_safe);

    // Kind names the image check expects.
    const std::string kind_karvo = "KARVO";
    const std::string kind_progcard = "PROGCARD";
    const std::string kind_usbdromo = "USBDROMO";

private:
    bool DecryptCommon(std::string& error, bool programmer);
    int SendCommand(K_Command command, const std::vector<BootData>& blocks, int block_count);
    // Decodes a valid reply's payload by its decoding kind; false for a wrong acknowledgement.
    bool Decode_Reply(int decode, const unsigned char* payload);

    // link
    int fd_ = -1;
    bool programmer_connected_ = false;
    std::string programmer_path_;

    // frames
    bool karvo_start_detected_ = false;
    bool prog_start_detected_ = false;

    // connection
    bool karvo_connected_ = false;
    DeviceID device_id_ = DeviceID_None;
    bool karvo_software_state_ = false;
    bool programmer_software_state_ = false;
    bool communication_error_ = false;

    // identity
    std::string version_, serial_, pcb_data_;
    std::string prog_version_, prog_serial_, prog_pcb_data_;
    bool program_flag_ = false;
    unsigned char first_program_flag_ = 0;

    // configuration
    KarvoConfig* config_ = nullptr;
    unsigned char cycle_detection_ = 0;
    unsigned char block_shot_ = 0;
    unsigned char rifle_type_ = 0;
    unsigned char aug_mode_ = 0, aug_config1_ = 0, aug_config2_ = 0;
    unsigned char sniper_delay_ = 0;
    unsigned char trigger_equalizer_ = 0;
    unsigned char temp_coeff_ = 0;

    std::vector<KarvoError> errors_;

    // live state
    unsigned char gear_state_ = 0, selector_state_ = 0;
    // Written by the worker's live view, read whole by the window's default settings.
    std::atomic<unsigned char> trigger_state_{0};
    unsigned char trigger_sense_ = 0, trigger_sense2_ = 0;
    uint16_t adc_temp_ = 0, adc_sel_auto_ = 0, adc_sel_safe_ = 0;

    // calibration samples [state][temp, auto, safe]
    uint16_t coeff_samples_[5][3];

    StatisticKarvoData statistics_;

    // command arguments
    A_Led_Color led_color_ = A_Led_Idle;
    unsigned char eeprom_address_ = 0, eeprom_value_ = 0, eeprom_byte_read_ = 0;
    unsigned char ster_line_ = 0;

public:
    // firmware (names as the upload code uses them)
    std::vector<unsigned char> program_data;
    uint32_t program_data_length = 0;
    std::vector<BootData> boot_data;
    int boot_data_length = 0;
    unsigned char block_counter = 0;
    unsigned char last_lrc = 0;
    unsigned char lrc_table[256] = {};
    std::deque<unsigned char> reupload_blocks;
    std::string decoded_device_name, decoded_device_pcb_version, decoded_software_version,
        decoded_software_number, decoded_serial_number;

private:
    std::string path_to_program_file_;
    Crypto crypto_;

    mutable std::mutex shared_mutex_;
};
