#pragma once
// Bytes passed along without copying: a string, or sealed shared memory (alone or with
// files to read into place) that the page transport hands on as it is.
#include "platform/shared_memory.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tovrin::platform {

// Shared memory is mapped on first view(), on the thread that reads it; if that fails
// the view is shorter than size(). Memory with files has no view: only the receiver puts
// it together.
class Bytes {
public:
    Bytes() = default;
    Bytes(std::string s) : store_(std::make_shared<Store>(std::move(s))) {}
    Bytes(const char* s) : Bytes(std::string(s)) {}
    Bytes(SharedMemory m) : store_(std::make_shared<Store>(std::move(m))) {}
    Bytes(MemoryAndFiles m) : store_(std::make_shared<Store>(std::move(m))) {}

    std::string_view view() const {
        if (!store_)
            return {};
        if (auto* s = std::get_if<std::string>(store_.get()))
            return *s;
        if (const SharedMemory* m = shared())
            return m->view();
        return {};
    }
    size_t size() const {
        if (const SharedMemory* m = shared())
            return m->size();
        if (const MemoryAndFiles* m = memory_and_files())
            return m->size();
        return view().size();
    }
    // Set when the bytes live in sealed shared memory.
    const SharedMemory* shared() const {
        return store_ ? std::get_if<SharedMemory>(store_.get()) : nullptr;
    }
    const MemoryAndFiles* memory_and_files() const {
        return store_ ? std::get_if<MemoryAndFiles>(store_.get()) : nullptr;
    }

private:
    using Store = std::variant<std::string, SharedMemory, MemoryAndFiles>;
    // Shared, so that the completions and tasks that carry bytes stay copyable.
    std::shared_ptr<const Store> store_;
};

} // namespace tovrin::platform
