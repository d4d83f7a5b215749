#pragma once
// Watches a session's cancel flag while a batch runs on its connection, and makes the catalog the
// session's own view for that time.

#include "engine/Catalog.h"

#include <sqlite3.h>

#include <atomic>

namespace ts {

// SQLite calls this every few thousand virtual-machine steps: a cancelled batch stops inside a long
// statement (a join that yields no row for minutes) instead of only between rows.
inline int interruptWhenCancelled(void* cancel)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load(std::memory_order_relaxed) ? 1 : 0;
}


// Watches the cancel flag while a batch runs on the session's connection.
class ProgressGuard {
public:
    ProgressGuard(sqlite3* db, const std::atomic<bool>& cancel, const std::atomic<bool>*& busySlot, const void* session)
        : m_db(db), m_slot(busySlot)
    {
        sqlite3_progress_handler(m_db, 2000, interruptWhenCancelled, const_cast<std::atomic<bool>*>(&cancel));
        m_slot = &cancel;
        // The catalog as this session sees it: its own uncommitted tables, not other sessions'.
        setCatalogViewer(session);
    }
    ~ProgressGuard()
    {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        m_slot = nullptr;
        setCatalogViewer(nullptr);
    }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    sqlite3* m_db;
    const std::atomic<bool>*& m_slot;
};

} // namespace ts
