#pragma once
#include "core/compare/StepKind.h"

#include <QString>
#include <QtGlobal>

namespace kelvaro {

// What the engine tells the progress dialog, in this order: showProgress once, SetNumberNeed
// once, InitFormLables once, then UpdateForm once per step (the last one of kind Finished with
// "Finished" unless the run stopped early). The window's implementation forwards to
// frmCompareProgress and drops the calls once the user has closed the dialog.
class CompareProgress {
public:
    virtual ~CompareProgress() = default;

    // Shows the dialog without making it modal. Loading it clears UserCancelled and the
    // counters, so an implementation that only records must clear UserCancelled itself.
    virtual void showProgress() = 0;
    virtual void SetNumberNeed(qint32 number) = 0;
    virtual void InitFormLables(const QString& strSystem1, const QString& strSystem2) = 0;
    virtual void UpdateForm(StepKind intStatus, const QString& strCompareItem) = 0;
    // The servers have not answered for `seconds` (0: they answer again); the run gives up at
    // `timeoutSeconds` (0: never). Not a step; by default nothing is shown.
    virtual void waitingForServer(qint32 seconds, qint32 timeoutSeconds)
    {
        Q_UNUSED(seconds);
        Q_UNUSED(timeoutSeconds);
    }
};

} // namespace kelvaro
