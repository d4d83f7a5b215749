#pragma once
#include "core/compare/CompareProgress.h"

#include <QList>
#include <QString>

namespace kelvaro {

struct ProgramValues;

// A CompareProgress that keeps every call as data and counts as the dialog does: for tests, the
// benchmark and a run without a dialog. Showing it clears UserCancelled, as loading the dialog does.
class ProgressRecorder : public CompareProgress {
public:
    // One call received, in order.
    struct Step {
        enum class Call { Show, NumberNeed, Labels, Update };
        Call call = Call::Update;
        StepKind kind = StepKind::Unmatched;  // Update only
        QString text;                          // Update: the item text; Labels: system 1
        QString text2;                         // Labels: system 2
        qint32 number = 0;                     // NumberNeed only

        bool operator==(const Step& other) const = default;
    };

    explicit ProgressRecorder(ProgramValues* values = nullptr) : m_values(values) {}

    void showProgress() override;
    void SetNumberNeed(qint32 number) override;
    void InitFormLables(const QString& strSystem1, const QString& strSystem2) override;
    void UpdateForm(StepKind intStatus, const QString& strCompareItem) override;

    const QList<Step>& steps() const { return m_steps; }
    // The dialog's counters after the steps so far.
    qint32 matched() const { return m_matched; }
    qint32 unmatched() const { return m_unmatched; }
    qint32 processed() const { return m_processed; }
    bool finished() const { return m_finished; }
    void clear();

private:
    ProgramValues* m_values;
    QList<Step> m_steps;
    qint32 m_matched = 0;
    qint32 m_unmatched = 0;
    qint32 m_processed = 0;
    bool m_finished = false;
};

} // namespace kelvaro

// Steps hold only texts and numbers: the list grows by moving its memory, not step by step.
Q_DECLARE_TYPEINFO(kelvaro::ProgressRecorder::Step, Q_RELOCATABLE_TYPE);
