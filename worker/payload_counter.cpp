// The count of worker payloads allocated and not yet freed.
#include <atomic>

namespace {
std::atomic<long> g_payloads{0};
}

void WorkerPayloadCounted(int delta) { g_payloads.fetch_add(delta); }

long WorkerPayloadsOutstanding() { return g_payloads.load(); }
