#pragma once
// A runner's network of its own: bubblewrap makes the namespace and holds the runner while
// pasta (Debian's passt) wires it to the outside with the host's loopback left out. The
// app then forwards what crosses on purpose: the agent's servers to the host's localhost,
// and the desktop's proxy and a loopback resolver into the namespace at the same address.
#include "agent/network_policy.hpp"
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tovrin::agent {

// Why no namespace of its own can be wired here, or nullopt.
std::optional<std::string> network_unavailable();

// bwrap's side: --unshare-net, the child's pid on --info-fd, held on --block-fd until the
// stack is up.
struct NamespaceGate {
    platform::UniqueFd info_read, info_write, block_read, block_write;
    std::vector<std::string> options() const;
    std::vector<int> child_fds() const;
};
Result<NamespaceGate> namespace_gate();

struct NetworkPlan {
    std::set<uint16_t> reserved;    // never forwarded to the host
    std::vector<Endpoint> inward;   // host loopback TCP services given at the same address
    std::vector<Endpoint> resolver; // host loopback resolvers given at the same address, UDP too
};
// What this start's namespace gets: the proxies of `env` and the resolvers of the host's
// resolv.conf that are on loopback, the app's own ports reserved in development mode.
NetworkPlan network_plan(const std::vector<std::string>& env);

class RunnerNetwork {
public:
    // Waits for bwrap's child, wires its namespace and lets it go on.
    static Result<std::unique_ptr<RunnerNetwork>> attach(NamespaceGate gate, NetworkPlan plan);
    ~RunnerNetwork(); // the forwards closed, pasta and the namespace's helper ended
    RunnerNetwork(const RunnerNetwork&) = delete;
    RunnerNetwork& operator=(const RunnerNetwork&) = delete;

    struct Loop;

private:
    RunnerNetwork() = default;
    void end_processes();

    std::atomic<pid_t> pasta_{0}, helper_{0};
    platform::UniqueFd pasta_output_, stop_;
    std::unique_ptr<Loop> loop_;
    std::jthread thread_;
};

} // namespace tovrin::agent
