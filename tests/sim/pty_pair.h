// A pseudo-terminal pair for tests: the master side for the simulated device, the slave
// path for the code under test. The slave is set raw, and one slave descriptor is kept
// open so the line does not hang up when the code under test closes its own.
#pragma once

#include <string>

namespace karvosim {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Open();
    // Closes the master and the kept slave: the line hangs up, the slave path goes away.
    void Close();
    bool IsOpen() const { return master_ >= 0; }

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // Writes all bytes to the master; false when the line is closed or the write fails.
    bool Write(const void* bytes, size_t n);

    // Fills the line from the slave side until it takes no more, as a device that stops
    // reading leaves it (the master is not read meanwhile). Returns the bytes queued.
    size_t FillFromSlave();
    // Reads and drops everything waiting on the master.
    void DrainMaster();

private:
    int master_ = -1;
    int kept_slave_ = -1;
    std::string slave_path_;
};

}  // namespace karvosim
