#include "core/odbc/StatementCanceller.h"

#include <sql.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace kelvaro {

std::shared_ptr<StatementCanceller> StatementCanceller::create()
{
    return std::shared_ptr<StatementCanceller>(new StatementCanceller());
}

StatementCanceller::Attachment::Attachment(std::shared_ptr<StatementCanceller> canceller,
                                           void* statementHandle)
    : m_canceller(std::move(canceller)), m_handle(statementHandle)
{
    if (m_canceller && m_handle)
        m_canceller->attach(m_handle);
}

StatementCanceller::Attachment::~Attachment()
{
    if (m_canceller && m_handle)
        m_canceller->detach(m_handle);
}

void StatementCanceller::attach(void* handle)
{
    {
        std::lock_guard lock(m_mutex);
        m_handles.push_back(handle);
    }
    if (m_cancelled.load())
        cancelHandles({handle});
}

void StatementCanceller::detach(void* handle)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find(m_handles.begin(), m_handles.end(), handle);
    if (found != m_handles.end())
        m_handles.erase(found);
}

void StatementCanceller::cancel() noexcept
{
    m_cancelled.store(true);
    std::vector<void*> handles;
    {
        std::lock_guard lock(m_mutex);
        handles = m_handles;
    }
    if (!handles.empty())
        cancelHandles(std::move(handles));
}

void StatementCanceller::cancelHandles(std::vector<void*> handles) noexcept
{
    // The handle is looked up again under the lock: one detached meanwhile may be freed already.
    auto run = [self = shared_from_this(), handles = std::move(handles)] {
        std::lock_guard lock(self->m_mutex);
        for (void* handle : handles)
            if (std::find(self->m_handles.begin(), self->m_handles.end(), handle)
                != self->m_handles.end())
                SQLCancel(static_cast<SQLHSTMT>(handle));
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the statement's own time-out still ends it.
    }
}

} // namespace kelvaro
