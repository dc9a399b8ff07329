// The transfer library's process-wide set-up, held by the main window for its whole
// life: created on the GUI thread before the worker thread starts (the worker's mail
// transfers and the window's update-server requests rely on it), released when the window
// goes, after the worker has ended.
// Set-up and release are counted by the library, so several windows (tests) may hold one.
#pragma once

class HTTPDownloader {
public:
    HTTPDownloader();
    ~HTTPDownloader();
    HTTPDownloader(const HTTPDownloader&) = delete;
    HTTPDownloader& operator=(const HTTPDownloader&) = delete;

    // Whether the set-up succeeded (a failed one makes every send fail on its own).
    bool Ready() const { return ready_; }

private:
    bool ready_ = false;
};
