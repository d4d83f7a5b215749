#pragma once
#include "core/shell/Failure.h"

namespace kelvaro {

// The query's statement did not leave its transaction as the only one open (@@TRANCOUNT was not
// 1 after it): something in it committed, rolled back or began a transaction, so what it changed
// may have been kept. Its rows are never shown as a read, and its connection is closed.
class TransactionEnded : public Failure {
public:
    using Failure::Failure;
};

} // namespace kelvaro
