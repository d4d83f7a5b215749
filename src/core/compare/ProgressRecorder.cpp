#include "core/compare/ProgressRecorder.h"
#include "core/shell/ProgramValues.h"

namespace kelvaro {

void ProgressRecorder::showProgress()
{
    if (m_values != nullptr)
        m_values->UserCancelled = false;
    m_matched = m_unmatched = m_processed = 0;
    m_finished = false;
    Step step;
    step.call = Step::Call::Show;
    m_steps.append(step);
}

void ProgressRecorder::SetNumberNeed(qint32 number)
{
    Step step;
    step.call = Step::Call::NumberNeed;
    step.number = number;
    m_steps.append(step);
}

void ProgressRecorder::InitFormLables(const QString& strSystem1, const QString& strSystem2)
{
    Step step;
    step.call = Step::Call::Labels;
    step.text = strSystem1;
    step.text2 = strSystem2;
    m_steps.append(step);
}

void ProgressRecorder::UpdateForm(StepKind intStatus, const QString& strCompareItem)
{
    if (intStatus == StepKind::Unmatched)
        ++m_unmatched;
    else if (intStatus == StepKind::Matched)
        ++m_matched;
    ++m_processed;
    if (intStatus == StepKind::Finished)
        m_finished = true;
    Step step;
    step.call = Step::Call::Update;
    step.kind = intStatus;
    step.text = strCompareItem;
    m_steps.append(std::move(step));
}

void ProgressRecorder::clear()
{
    m_steps.clear();
    m_matched = m_unmatched = m_processed = 0;
    m_finished = false;
}

} // namespace kelvaro
