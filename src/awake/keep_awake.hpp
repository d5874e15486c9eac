#pragma once
// Keep-awake: while on, one inhibit of system suspend is held; off releases exactly it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tovrin::awake {

// An inhibit request; destroying it releases the request.
class InhibitHandle {
public:
    virtual ~InhibitHandle() = default;
};

// Takes a new inhibit; nullptr when nothing could be had.
using Inhibitor = std::function<std::unique_ptr<InhibitHandle>()>;

// The desktop's chain: the portal, then GNOME's session manager, then logind.
std::unique_ptr<InhibitHandle> inhibit_suspend();

class KeepAwake {
public:
    explicit KeepAwake(Inhibitor inhibitor = inhibit_suspend) : inhibitor_(std::move(inhibitor)) {}
    void set(bool on);
    bool on() const;

private:
    Inhibitor inhibitor_;
    mutable std::mutex lock_;
    // Present while on; may hold nullptr when no inhibitor answered.
    std::optional<std::unique_ptr<InhibitHandle>> held_;
};

} // namespace tovrin::awake
