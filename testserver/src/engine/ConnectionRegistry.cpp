#include "engine/ConnectionRegistry.h"

#include <algorithm>
#include <mutex>

namespace ts::connections {

namespace {
std::mutex g_mutex;
std::vector<ConnectionEntry> g_entries;
} // namespace

void add(const ConnectionEntry& entry)
{
    std::lock_guard lock(g_mutex);
    g_entries.erase(std::remove_if(g_entries.begin(), g_entries.end(),
                                   [&](const ConnectionEntry& e) { return e.sessionId == entry.sessionId; }),
                    g_entries.end());
    g_entries.push_back(entry);
}

void remove(int sessionId)
{
    std::lock_guard lock(g_mutex);
    g_entries.erase(std::remove_if(g_entries.begin(), g_entries.end(),
                                   [&](const ConnectionEntry& e) { return e.sessionId == sessionId; }),
                    g_entries.end());
}

std::vector<ConnectionEntry> all()
{
    std::lock_guard lock(g_mutex);
    std::vector<ConnectionEntry> out = g_entries;
    std::sort(out.begin(), out.end(),
              [](const ConnectionEntry& a, const ConnectionEntry& b) { return a.sessionId < b.sessionId; });
    return out;
}

} // namespace ts::connections
