#pragma once
// Message boxes as the updater needs them; the shell shows them with GTK, tests record them.
#include <functional>
#include <string>

namespace tovrin::platform {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // `answer` gets true only when the accept button was pressed.
    virtual void ask(const std::string& title, const std::string& text, const std::string& accept,
                     const std::string& decline, std::function<void(bool)> answer) = 0;
    // Shown without waiting for it to be closed.
    virtual void warn(const std::string& title, const std::string& text) = 0;
    // An information box with OK, shown without waiting for it to be closed.
    virtual void inform(const std::string& title, const std::string& text) = 0;
};

} // namespace tovrin::platform
