// The count of worker payloads allocated and not yet freed.
#include <atomic>

namespace {
std::atomic<long> g_payloads{0};
std::atomic<long> g_made{0};
}

void WorkerPayloadCounted(int delta) {
    g_payloads.fetch_add(delta);
    if (delta > 0) g_made.fetch_add(delta);
}

long WorkerPayloadsMade() { return g_made.load(); }

long WorkerPayloadsOutstanding() { return g_payloads.load(); }
