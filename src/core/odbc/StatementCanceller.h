#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvaro {

// Stops the statements another thread is running (SQLCancel), without ever waiting for them.
// The thread that runs a statement attaches its handle for as long as the statement lives; any
// thread may cancel. The calls to SQLCancel happen on a thread of their own, because a driver may
// wait in SQLCancel for the server to acknowledge, and a silent server never does.
//
//     auto canceller = StatementCanceller::create();
//     // worker:
//     OdbcStatement st(conn);
//     StatementCanceller::Attachment attached(canceller, st.handle());
//     st.execute(sql);                     // throws once cancelled
//     // user interface:
//     canceller->cancel();                 // returns at once
class StatementCanceller : public std::enable_shared_from_this<StatementCanceller> {
public:
    static std::shared_ptr<StatementCanceller> create();

    // A statement handle attached while the object lives. Detaching waits only for a cancel that
    // is under way on that handle; the statement must outlive the attachment.
    class Attachment {
    public:
        Attachment(std::shared_ptr<StatementCanceller> canceller, void* statementHandle);
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        std::shared_ptr<StatementCanceller> m_canceller;
        void* m_handle = nullptr;
    };

    // Marks the work cancelled and cancels every attached statement; a statement attached later
    // is cancelled as it attaches. Returns at once; never throws.
    void cancel() noexcept;
    bool isCancelled() const { return m_cancelled.load(); }

private:
    StatementCanceller() = default;
    void attach(void* handle);
    void detach(void* handle);
    void cancelHandles(std::vector<void*> handles) noexcept;

    std::mutex m_mutex; // held while SQLCancel runs on an attached handle
    std::vector<void*> m_handles;
    std::atomic<bool> m_cancelled{false};
};

} // namespace kelvaro
