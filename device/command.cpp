// The numbered command set: one table row per command, one loop that sends it.
#include <cstdio>
#include <cstring>

#include "helpers.h"
#include "karvo.h"

namespace {

// Where the bytes after the command letter come from.
enum class Args {
    None,
    Fixed1,          // a
    Fixed2,          // a, b
    LedColour,       // low byte of the LED colour
    WriteEeprom,     // address, value
    ReadEeprom,      // address, 0x01
    SterLine,        // supply-line value
    BlockCount,      // low byte of the block count
    RifleType,       // 0x0C, rifle type
    CycleDetection,  // 0x15, 0 or 1
    Block,           // block number, 128 data bytes
};

// What a valid reply must carry and what it updates.
enum class Decode {
    // Any accepts whatever frame ReadData has already verified, so it fits commands whose reply
    // carries nothing to store.
    Any, Ack, Hello,
    PcbText, SerialText, Version,
    ProgramFlag, BlockLrc, LrcTable,
    Config, TempCoeff, Errors, Adc, Statistics1, Statistics2, EepromByte, State, FirstProgramFlag,
    ProgrammerVersion, ProgrammerSerial, ProgrammerPcbText,
};

// One row holds all that SendCommand needs to build, time, repeat and decode a command; a and b
// count only for Fixed1 and Fixed2.
struct CommandEntry {
    int number;
    unsigned char letter;
    Args args;
    unsigned char a, b;
    // Reply wait of a single attempt, not of the whole command: 9000 ms with 3 tries can block the
    // caller for about 27 s when nothing answers.
    unsigned int limit_ms;
    int tries;
    Decode decode;
    int min_payload;  // payload bytes the decoder reads
};

// Rows are found by number, as letters are not unique: 'D' both writes a block and restores
// defaults, 'C' both gets the LRC table and clears errors. For 'r' rows a is the first address and
// b the byte count, so 0x1B, 0x13 covers 0x1B to 0x2D.
const CommandEntry kCommands[] = {
    {K_Command_Get_PCB_Data, 'P', Args::None, 0, 0, 150, 3, Decode::PcbText, 16},
    {K_Command_Get_Serial, 'G', Args::None, 0, 0, 150, 3, Decode::SerialText, 10},
    {K_Command_Get_Version, 'V', Args::None, 0, 0, 145, 2, Decode::Version, 4},
    {K_Command_Clear_Program_Flag, 'c', Args::None, 0, 0, 150, 3, Decode::Any, 0},
    {K_Command_Get_Program_Flag, 'Y', Args::None, 0, 0, 150, 2, Decode::ProgramFlag, 1},
    {K_Command_Write_Block, 'D', Args::Block, 0, 0, 850, 1, Decode::BlockLrc, 1},
    {K_Command_Recalculate_LRC_Table, 'F', Args::None, 0, 0, 9000, 3, Decode::Any, 0},
    {K_Command_Get_LRC_Table, 'C', Args::None, 0, 0, 3000, 3, Decode::LrcTable, 0},
    {K_Command_Leds_Enable, 'Q', Args::BlockCount, 0, 0, 150, 3, Decode::Ack, 2},
    {K_Command_Run_New_Program, 'N', Args::None, 0, 0, 150, 1, Decode::Any, 0},
    {K_Command_Get_Config, 'r', Args::Fixed2, 0x00, 0x13, 500, 3, Decode::Config, 19},
    {K_Command_Get_Temp_Coeff, 'r', Args::Fixed2, 0x45, 0x01, 200, 3, Decode::TempCoeff, 1},
    {K_Command_Restore_Defaults, 'D', Args::None, 0, 0, 500, 3, Decode::Ack, 2},
    {K_Command_Prepare_Write, 'U', Args::Fixed1, 0x53, 0, 300, 3, Decode::Any, 0},
    {K_Command_Clear_Errors, 'C', Args::None, 0, 0, 300, 3, Decode::Ack, 2},
    {K_Command_Get_Errors, 'r', Args::Fixed2, 0x46, 0x05, 300, 3, Decode::Errors, 5},
    {K_Command_Set_Cycle_Detection, 'w', Args::CycleDetection, 0, 0, 300, 3, Decode::Ack, 2},
    {K_Command_Set_Rifle_Type, 'w', Args::RifleType, 0, 0, 300, 3, Decode::Ack, 2},
    {K_Command_Get_ADC, 'A', Args::None, 0, 0, 160, 5, Decode::Adc, 11},
    {K_Command_Get_Statistics_1, 'r', Args::Fixed2, 0x1B, 0x13, 300, 3, Decode::Statistics1, 19},
    {K_Command_Get_Statistics_2, 'r', Args::Fixed2, 0x2E, 0x11, 300, 3, Decode::Statistics2, 17},
    {K_Command_Write_EEPROM_Byte, 'w', Args::WriteEeprom, 0, 0, 130, 3, Decode::Ack, 2},
    {K_Command_Read_EEPROM_Byte, 'r', Args::ReadEeprom, 0, 0, 200, 3, Decode::EepromByte, 1},
    {K_Command_Get_State, 'r', Args::Fixed2, 0x4B, 0x05, 140, 6, Decode::State, 4},
    {K_Command_Get_First_Program_Flag, 'r', Args::Fixed2, 0x1D, 0x01, 200, 3, Decode::FirstProgramFlag, 1},
    {K_Command_Set_Led_Color, '2', Args::LedColour, 0, 0, 50, 3, Decode::Ack, 2},
    {K_Command_Hello, 'q', Args::None, 0, 0, 50, 2, Decode::Hello, 2},
    {K_Command_Set_Ster_Line, '3', Args::SterLine, 0, 0, 50, 2, Decode::Ack, 2},
    {K_Command_Get_Programmer_Version, 'v', Args::None, 0, 0, 80, 2, Decode::ProgrammerVersion, 4},
    {K_Command_Programmer_Reset, 'R', Args::None, 0, 0, 50, 1, Decode::Any, 0},
    {K_Command_Get_Programmer_Serial, '4', Args::None, 0, 0, 150, 3, Decode::ProgrammerSerial, 10},
    {K_Command_Get_Programmer_PCB_Data, '5', Args::None, 0, 0, 150, 3, Decode::ProgrammerPcbText, 16},
};

// How a valid reply shorter than what its decoder reads is taken. The live state and the
// identity texts are read with the missing positions as 0 (a unit may answer them short);
// the records that are written back or reported as the unit's data, the versions and the
// single bytes take no short reply; an acknowledgement too short to hold its two letters
// is a wrong one.
enum class ShortReply { Refuse, ZeroFill, WrongAck };

ShortReply ShortReplyRule(Decode decode) {
    switch (decode) {
    case Decode::Adc:
    case Decode::State:
    case Decode::PcbText:
    case Decode::SerialText:
    case Decode::ProgrammerSerial:
    case Decode::ProgrammerPcbText:
        return ShortReply::ZeroFill;
    case Decode::Ack:
    case Decode::Hello:
        return ShortReply::WrongAck;
    default:
        return ShortReply::Refuse;
    }
}

// A linear search that returns a pointer into the constant table, or null for a number without a
// row.
const CommandEntry* FindCommand(int number) {
    for (const auto& entry : kCommands)
        if (entry.number == number) return &entry;
    return nullptr;
}

// A text of fixed width: leading NUL bytes skipped, "UNKNOWN" when all are NUL.
std::string FixedWidthText(const unsigned char* p, int width) {
    // Only leading NULs are dropped: 00 00 41 42 with width 4 gives "AB", while NULs after the
    // first other byte stay in the string.
    int first = 0;
    while (first < width && p[first] == 0) ++first;
    if (first == width) return "UNKNOWN";
    return ByteArrayToStdString(p + first, width - first);
}

// The high byte comes first on the line: 01 2C reads as 300.
uint16_t Big16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Big32(const unsigned char* p) {
    // Each of the upper bytes is widened before its shift, since a top byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Block commands take their data from the image held in this object.
int Karvo::Command(K_Command command) { return SendCommand(command, boot_data, boot_data_length); }

// Takes blocks and count from the given image, yet the block to send is still chosen by the member
// block_counter, which the caller must set for that image.
int Karvo::Command(K_Command command, const BootImage& image) {
    return SendCommand(command, image.boot_data, image.boot_data_length);
}

int Karvo::SendCommand(K_Command command, const std::vector<BootData>& blocks, int block_count) {
    const CommandEntry* entry = FindCommand(static_cast<int>(command));
    if (entry == nullptr) {
        std::printf("Command - unknown command %d\n", static_cast<int>(command));
        std::fflush(stdout);
        return K_WRITE_ERROR;
    }

    unsigned char request[256];
    int n = 2;
    request[0] = 0xAB;
    request[n++] = entry->letter;
    switch (entry->args) {
    case Args::None: break;
    case Args::Fixed1: request[n++] = entry->a; break;
    case Args::Fixed2: request[n++] = entry->a; request[n++] = entry->b; break;
    case Args::LedColour: request[n++] = static_cast<unsigned char>(led_color_ & 0xFF); break;
    case Args::WriteEeprom: request[n++] = eeprom_address_; request[n++] = eeprom_value_; break;
    case Args::ReadEeprom: request[n++] = eeprom_address_; request[n++] = 0x01; break;
    case Args::SterLine: request[n++] = ster_line_; break;
    case Args::BlockCount: request[n++] = static_cast<unsigned char>(block_count & 0xFF); break;
    case Args::RifleType: request[n++] = 0x0C; request[n++] = rifle_type_; break;
    case Args::CycleDetection: request[n++] = 0x15; request[n++] = cycle_detection_ ? 1 : 0; break;
    case Args::Block:
        if (block_counter >= block_count || block_counter >= blocks.size()) {
            std::printf("Command - no block %d to write (%d blocks)\n", block_counter, block_count);
            std::fflush(stdout);
            return K_WRITE_ERROR;
        }
        request[n++] = block_counter;
        std::memcpy(request + n, blocks[block_counter].data, 128);
        n += 128;
        break;
    }
    request[1] = static_cast<unsigned char>(n + 1);
    request[n] = GetLRC(request, n);
    ++n;

    if (entry->decode == Decode::LrcTable) std::memset(lrc_table, 0, sizeof lrc_table);

    int result = K_WRITE_ERROR;
    for (int attempt = 0; attempt < entry->tries; ++attempt) {
        DiscardInput();
        if (WriteData(request, n) != K_OK) {
            result = K_WRITE_ERROR;
            continue;
        }
        unsigned char local[256] = {};
        unsigned char* reply = entry->decode == Decode::LrcTable ? lrc_table : local;
        if (ReadData(entry->letter, reply, entry->limit_ms) != K_OK) {
            result = K_BAD_REPLY;
            continue;
        }
        const int payload_length = static_cast<int>(reply[1]) - 4;
        const unsigned char* payload = reply + 3;
        unsigned char padded[256] = {};
        if (payload_length < entry->min_payload) {
            switch (ShortReplyRule(entry->decode)) {
            case ShortReply::Refuse:
                std::printf("Command - reply too short (%d of %d payload bytes)\n", payload_length, entry->min_payload);
                std::fflush(stdout);
                result = K_BAD_REPLY;
                continue;
            case ShortReply::WrongAck:
                std::printf("Command - reply too short for its acknowledgement (%d of %d payload bytes)\n",
                            payload_length, entry->min_payload);
                std::fflush(stdout);
                return K_BAD_REPLY;
            case ShortReply::ZeroFill:
                // The payload alone, not the checksum byte after it.
                std::memcpy(padded, payload, static_cast<size_t>(payload_length));
                payload = padded;
                std::printf("Command - short reply (%d of %d payload bytes), the missing bytes read as 0\n",
                            payload_length, entry->min_payload);
                std::fflush(stdout);
                break;
            }
        }
        return Decode_Reply(static_cast<int>(entry->decode), payload) ? K_OK : K_BAD_REPLY;
    }
    return result;
}

// Takes the kind as int because Decode is local to this source file; p points at the first payload
// byte. False means that the content was refused.
bool Karvo::Decode_Reply(int decode, const unsigned char* p) {
    switch (static_cast<Decode>(decode)) {
    case Decode::Any:
    case Decode::LrcTable:
        return true;
    case Decode::Ack:
        return p[0] == 'O' && p[1] == 'K';
    case Decode::Hello:
        return p[0] == 'H' && p[1] == 'I';
    case Decode::PcbText: {
        // The text members are replaced under the mutex, so a reader holding it cannot meet a
        // string in the middle of its assignment.
        std::lock_guard<std::mutex> lock(shared_mutex_);
        pcb_data_ = FixedWidthText(p, 16);
        return true;
    }
    case Decode::SerialText: {
        std::lock_guard<std::mutex> lock(shared_mutex_);
        serial_ = FixedWidthText(p, 10);
        return true;
    }
    case Decode::Version: {
        std::lock_guard<std::mutex> lock(shared_mutex_);
        // Exactly 4 bytes are kept, NULs included; unlike the fixed-width texts there is no
        // skipping and no "UNKNOWN".
        version_ = ByteArrayToStdString(p, 4);
        return true;
    }
    case Decode::ProgrammerVersion: {
        std::lock_guard<std::mutex> lock(shared_mutex_);
        prog_version_ = ByteArrayToStdString(p, 4);
        return true;
    }
    case Decode::ProgrammerSerial: {
        std::lock_guard<std::mutex> lock(shared_mutex_);
        prog_serial_ = FixedWidthText(p, 10);
        return true;
    }
    case Decode::ProgrammerPcbText: {
        std::lock_guard<std::mutex> lock(shared_mutex_);
        prog_pcb_data_ = FixedWidthText(p, 16);
        return true;
    }
    case Decode::ProgramFlag:
        // Only the value 1 counts as set; any other byte reads as false.
        program_flag_ = p[0] == 1;
        return true;
    case Decode::BlockLrc:
        // The LRC is just stored here; K_OK for a written block does not mean that it matched the
        // block's own.
        last_lrc = p[0];
        return true;
    case Decode::Config:
        // Enum values double as payload offsets, so reordering Parameter would assign the bytes to
        // the wrong settings.
        for (unsigned k = 0; k <= Parameter_ROFSTAB; ++k) SetConfigParameter(static_cast<Parameter>(k), p[k]);
        block_shot_ = p[0x0B];
        rifle_type_ = p[0x0C];
        sniper_delay_ = p[0x0D];
        trigger_equalizer_ = p[0x0E];
        aug_mode_ = p[0x0F];
        aug_config1_ = p[0x10];
        aug_config2_ = p[0x11];
        cycle_detection_ = p[0x12];
        return true;
    case Decode::TempCoeff:
        temp_coeff_ = p[0];
        return true;
    case Decode::Errors:
        UpdateErrorData(p);
        return true;
    case Decode::Adc:
        // Three big-endian words fill bytes 0 to 5, and five single bytes follow, 11 in all.
        adc_temp_ = Big16(p);
        adc_sel_auto_ = Big16(p + 2);
        adc_sel_safe_ = Big16(p + 4);
        gear_state_ = p[6];
        selector_state_ = p[7];
        trigger_state_ = p[8];
        trigger_sense_ = p[9];
        trigger_sense2_ = p[10];
        return true;
    case Decode::State:
        // Refreshes four of the members that Adc also sets, without touching the ADC words.
        gear_state_ = p[0];
        selector_state_ = p[1];
        trigger_state_ = p[2];
        trigger_sense_ = p[3];
        return true;
    case Decode::Statistics1: {
        // Lets the fields be written with their device addresses: 0x24 becomes payload index 9,
        // and its four bytes end just before 0x28 at index 13. The base must equal the row's first
        // address. Address 0x1D is passed over here and has its own command,
        // Get_First_Program_Flag.
        auto at = [p](unsigned address) { return p + (address - 0x1B); };
        statistics_.f8 = *at(0x1B);
        statistics_.f9 = *at(0x1C);
        statistics_.f1 = Big16(at(0x1E));
        statistics_.f2 = Big16(at(0x20));
        statistics_.f3 = Big16(at(0x22));
        statistics_.f4 = Big32(at(0x24));
        statistics_.f5 = Big16(at(0x28));
        statistics_.f10 = Big16(at(0x2A));
        statistics_.f11 = Big16(at(0x2C));
        return true;
    }
    case Decode::Statistics2: {
        // The same mapping with base 0x2E: the last address, 0x3E, is index 16, the final one of
        // the 17 bytes requested.
        auto at = [p](unsigned address) { return p + (address - 0x2E); };
        statistics_.f12 = Big16(at(0x2E));
        statistics_.f13 = Big16(at(0x30));
        statistics_.f14 = Big16(at(0x32));
        statistics_.f15 = *at(0x34);
        statistics_.f16 = *at(0x35);
        statistics_.f17 = *at(0x36);
        statistics_.f18 = Big16(at(0x37));
        statistics_.f19 = Big16(at(0x39));
        statistics_.f20 = Big16(at(0x3B));
        statistics_.f6 = *at(0x3D);
        statistics_.f7 = *at(0x3E);
        return true;
    }
    case Decode::EepromByte:
        eeprom_byte_read_ = p[0];
        return true;
    case Decode::FirstProgramFlag:
        first_program_flag_ = p[0];
        return true;
    }
    return false;
}
