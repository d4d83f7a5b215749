#pragma once
#include <QString>
#include <optional>

namespace kelvaro {

enum class MessageIcon { None, Exclamation, Question, Information, Critical };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// One message box as the user would see it: the exact text, icon, buttons and title.
struct MessageRequest {
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    QString title;  // empty: the program title
    std::optional<MessageAnswer> defaultButton;  // none: the first button
};

// Core code never shows a box itself; it hands the message to a sink. The UI's sink shows a
// QMessageBox; tests use a recording sink that answers as scripted.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual MessageAnswer show(const MessageRequest& request) = 0;
};

} // namespace kelvaro
