/*
 * Gives both lists of window identifiers their values through wxNewId and looks them up by
 * position or by name. The tables sit in a function-local static, so the FrameIds and SelConfIds
 * constants, initialised at start-up through the same accessors, find them filled.
 */
#include "worker/frame_ids.h"

#include <mutex>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/utils.h>

namespace {

constexpr int kFrameIds = kFrameIdCount;
constexpr int kSelConfIds = kSelConfIdCount;
struct IdTables {
    std::vector<long> frame;
    std::vector<long> selconf;
    IdTables() {
        for (int k = 0; k < kFrameIds; ++k) frame.push_back(wxNewId());
        for (int k = 0; k < kSelConfIds; ++k) selconf.push_back(wxNewId());
    }
};

const IdTables& Tables() {
    static const IdTables tables;  // thread-safe first use
    return tables;
}

}  // namespace

// The range test comes first, so a bad k yields wxID_NONE without touching the tables.
long FrameIdAt(int k) { return (k >= 0 && k < kFrameIds) ? Tables().frame[k] : static_cast<long>(wxID_NONE); }
long SelConfIdAt(int k) { return (k >= 0 && k < kSelConfIds) ? Tables().selconf[k] : static_cast<long>(wxID_NONE); }
int FrameIdCount() { return kFrameIds; }
int SelConfIdCount() { return kSelConfIds; }

#define VOKA_FRAME_ID_DEFINE(name) const long FrameIds::name = FrameIdAt(kFrame_##name);
VOKA_MAIN_FRAME_IDS(VOKA_FRAME_ID_DEFINE)
#undef VOKA_FRAME_ID_DEFINE
#define VOKA_FRAME_ID_DEFINE(name) const long SelConfIds::name = SelConfIdAt(kSelConf_##name);
VOKA_SELCONF_IDS(VOKA_FRAME_ID_DEFINE)
#undef VOKA_FRAME_ID_DEFINE

long FrameIdByName(const std::string& name) {
    // Expanded from the list that also makes the enum, which keeps names[k] in step with
    // FrameIdAt(k).
    static const char* const names[] = {
#define VOKA_FRAME_ID_NAME(name) #name,
        VOKA_MAIN_FRAME_IDS(VOKA_FRAME_ID_NAME)
#undef VOKA_FRAME_ID_NAME
    };
    for (int k = 0; k < kFrameIds; ++k)
        if (name == names[k]) return FrameIdAt(k);
    return 0;
}
