// A program that ends as the app does, with LeakSanitizer's check at its exit, in one of two
// ways. "threads": a hundred threads still hold blocks of a loaded module's thread-local
// storage; clang-16's guess at such a block's size reads the 16 bytes before it as glibc
// 2.19's header, and where glibc 2.36's malloc put the block 16 bytes into a page those are
// the allocator's chunk header, so the check's tracer scans a range that is not mapped and
// crashes ("Tracer caught signal 11"), the sanitizer's own fatal error. "leak": a leak of
// its own, which the check reports. Usage: dtls_leak_check MODULE threads|leak
#include <dlfcn.h>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

[[gnu::noinline]] void plant_leak() {
    static_cast<void>(new char[77]);
}

[[noreturn]] void fail(const char* why) {
    std::cerr << "dtls_leak_check: " << why << "\n";
    std::_Exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        fail("usage: dtls_leak_check MODULE threads|leak");
    if (std::string(argv[2]) == "leak") {
        plant_leak();
        return 0;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW);
    if (!module)
        fail(::dlerror());
    auto* hold = reinterpret_cast<void (*)(void*)>(::dlsym(module, "hold"));
    if (!hold)
        fail("the module has no hold()");
    constexpr int threads = 100;
    std::latch holding(threads);
    // They hold their blocks to the end, as threads still running at an exit do.
    for (int i = 0; i < threads; ++i)
        std::thread([&] {
            hold(new char[40]);
            holding.count_down();
            for (;;)
                ::pause();
        }).detach();
    holding.wait();
    return 0;
}
