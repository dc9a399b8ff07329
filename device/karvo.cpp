// Device object: construction, records and accessors.
#include "karvo.h"

#include "helpers.h"

KarvoConfig::KarvoConfig() = default;

int32_t* KarvoConfig::Field(unsigned p) {
    // Reuses the const lookup so the mapping exists once; the cast removes only the const added on
    // this line, as the object is not const here.
    return const_cast<int32_t*>(static_cast<const KarvoConfig*>(this)->Field(p));
}

// The fields are not declared in Parameter order, so a number can't serve as an offset: 1 is
// burst, while the second field declared is precocking_boost.
const int32_t* KarvoConfig::Field(unsigned p) const {
    switch (p) {
    case Parameter_PRECOCKINGMODE: return &precocking_mode;
    case Parameter_BURST: return &burst;
    case Parameter_TRIGGERSENSITIVITY: return &trigger_sensitivity;
    case Parameter_BATTERYPROTECTION: return &battery_protection;
    case Parameter_LOWBATWARNING: return &low_bat_warning;
    case Parameter_FIRESELECTORMODE: return &fire_selector_mode;
    case Parameter_PRECOCKINGBOOST: return &precocking_boost;
    case Parameter_BURSTMODE: return &burst_mode;
    case Parameter_ROFCONTROL: return &rof_control;
    case Parameter_BATTERYCELL: return &battery_cells;
    case Parameter_ROFSTAB: return &rof_stab;
    default: return nullptr;
    }
}

// Null gives 0, the same as an empty range. Bytes followed by their own checksum give 0: 0x12,
// 0x34, 0x26.
unsigned char GetLRC(const unsigned char* bytes, int count) {
    unsigned char lrc = 0;
    if (bytes == nullptr) return 0;
    for (int i = 0; i < count; ++i) lrc ^= bytes[i];
    return lrc;
}

Karvo::Karvo() : config_(new KarvoConfig()) {
    // The array has no initializer in the class, so its values would be indeterminate without this
    // loop.
    for (auto& row : coeff_samples_)
        for (auto& v : row) v = 0xFFFF;
    // One entry per name, in the same order: the index is the number the error accessors take and
    // the position UpdateErrorData decodes.
    errors_.reserve(KarvoErrorNames.size());
    for (const auto& name : KarvoErrorNames) errors_.emplace_back(name, false);
}

Karvo::~Karvo() {
    // Runs first, while config_ and the other members still exist. The object owns config_ and
    // can't be copied, so it is deleted once.
    Disconnect();
    delete config_;
}

// ---- identity ----

namespace {

// Drops the first character, whatever it is: "V1.25" gives "1.25". The empty test is needed
// because substr(1) throws on an empty string.
std::string NumberPart(const std::string& version) {
    return version.empty() ? std::string() : version.substr(1);
}

double NumberOf(const std::string& version) {
    if (version.empty()) return 0;
    return StdStringToDouble(version.substr(1));
}

}  // namespace

// The returned copy is built before the lock is released, so a concurrent SetVersion can't change
// the text halfway.
std::string Karvo::GetVersion() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return version_;
}
std::string Karvo::GetSerial() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return serial_;
}
std::string Karvo::GetPCBData() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return pcb_data_;
}
std::string Karvo::GetProgrammerVersion() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return prog_version_;
}
std::string Karvo::GetProgrammerSerialNumber() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return prog_serial_;
}
std::string Karvo::GetProgrammerPCBData() const {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    return prog_pcb_data_;
}
// Takes no lock itself: GetVersion locks shared_mutex_, which is not recursive, and the parsing
// then works on the copy.
double Karvo::GetVersionNumber() const { return NumberOf(GetVersion()); }
std::string Karvo::GetStringVersionNumber() const { return NumberPart(GetVersion()); }
double Karvo::GetProgrammerVersionNumber() const { return NumberOf(GetProgrammerVersion()); }
std::string Karvo::GetProgrammerStringVersionNumber() const {
    return NumberPart(GetProgrammerVersion());
}
void Karvo::SetVersion(const std::string& v) {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    version_ = v;
}
void Karvo::SetProgrammerVersion(const std::string& v) {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    prog_version_ = v;
}

// ---- link flags ----

bool Karvo::IsProgrammerConnected(std::string& path) {
    // Flag and path are read under one lock, so they belong to the same SetProgrammerConnection
    // call.
    std::lock_guard<std::mutex> lock(shared_mutex_);
    if (programmer_connected_) {
        path = programmer_path_;
        return true;
    }
    path.clear();
    return false;
}

void Karvo::SetProgrammerConnection(bool connected, std::string path) {
    std::lock_guard<std::mutex> lock(shared_mutex_);
    programmer_connected_ = connected;
    programmer_path_ = std::move(path);
}

// ---- configuration ----

unsigned char Karvo::GetConfigParameter(Parameter p) const {
    const int32_t* field = config_->Field(static_cast<unsigned>(p));
    // Keeps the low 8 bits: a stored 300 reads as 44 and -1 as 255. An unknown parameter reads as
    // 0, just like a stored 0.
    return field ? static_cast<unsigned char>(*field & 0xFF) : 0;
}

void Karvo::SetConfigParameter(Parameter p, int value) {
    int32_t* field = config_->Field(static_cast<unsigned>(p));
    if (field) *field = value;
}

// ---- trouble codes ----

std::string Karvo::GetErrorName(unsigned i) const {
    return i < errors_.size() ? errors_[i].name : std::string();
}

bool Karvo::GetErrorStatus(unsigned i) const { return i < errors_.size() && errors_[i].active; }

void Karvo::SetErrorStatus(unsigned i, bool active) {
    if (i < errors_.size()) errors_[i].active = active;
}

void Karvo::UpdateErrorData(const unsigned char* bytes) {
    if (bytes == nullptr) return;
    // Six flags per byte, from bit 5 down to bit 0; bits 6 and 7 are ignored. Entry 8 is in byte
    // 1, bit 3. The caller must supply a byte for every six entries or part of six.
    for (unsigned k = 0; k < errors_.size(); ++k)
        errors_[k].active = (bytes[k / 6] >> (5 - k % 6)) & 1;
}

// ---- live state ----

bool Karvo::IsTriggerSensorCovered(unsigned char n) const {
    // Loaded once, so both tests below see the same value even if another thread stores a new one.
    const unsigned char state = trigger_state_.load();
    if (state & 0x20) return false;
    if (n > 4) return false;
    // Sensor 0 is bit 4 and sensor 4 is bit 0: state 0x12 reports sensors 0 and 3. The range check
    // above keeps the shift from going negative.
    return (state >> (4 - n)) & 1;
}

unsigned char Karvo::GetTriggerSensorCovered() const {
    const unsigned char state = trigger_state_.load();
    if (state & 0x20) return 0;
    unsigned char count = 0;
    // Counts bits 0 to 4, so 0x12 gives 2, while 0x32 has already returned 0 because bit 5 is set.
    for (int bit = 0; bit < 5; ++bit) count += (state >> bit) & 1;
    return count;
}
