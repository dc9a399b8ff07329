// Serial port listing and the line to the adapter.
#include "karvo.h"

bool FindUSBDevices(std::vector<std::string>& ports) { ports.clear(); return true; }
bool FindUSBDevicesIn(std::vector<std::string>& ports, const std::string&, const std::string&) {
    ports.clear();
    return true;
}
int set_interface_attribs(int, int) { return -1; }
bool Karvo::Connect(std::string) { return false; }
void Karvo::Disconnect() {}
