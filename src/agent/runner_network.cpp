/*
 * Carries chosen traffic between a runner's network namespace and the host. namespace_gate makes
 * the pipes that hold bwrap's child back; RunnerNetwork::attach learns the child's pid, starts
 * pasta for the way out, forks a helper that makes sockets inside, opens the inward listeners and
 * only then releases the child. From there one thread runs Loop, which polls listeners, DNS
 * queries and relays and rescans the namespace for servers. A socket stays in the namespace it was
 * created in, so the app can use those the helper passes over without joining the namespace
 * itself.
 */
#include "agent/runner_network.hpp"

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/confined_spawn.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/nsfs.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tovrin::agent {

namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* pasta = "/usr/bin/pasta";
// Also bounds how long one poll sleeps, so overdue queries are looked at even when no traffic
// arrives.
constexpr auto scan_period = 200ms;
// The waits for the pid, the namespaces and the route each start a deadline of their own, so
// together they can last 15 s.
constexpr auto ready_wait = 5s;
constexpr auto resolver_wait = 5s;
// Holds any UDP datagram whole, and bounds what a relay buffers in each direction.
constexpr size_t chunk = 65536;

// A file that cannot be opened reads as empty. The text is read to its end, not by size, since
// files in /proc report a size of 0.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The address must be numeric and of the stated family; any family but AF_INET is filled in as
// IPv6.
SocketAddress socket_address(const Endpoint& e) {
    SocketAddress a;
    if (e.family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(e.port);
        ::inet_pton(AF_INET, e.address.c_str(), &in->sin_addr);
        a.length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(e.port);
        ::inet_pton(AF_INET6, e.address.c_str(), &in6->sin6_addr);
        a.length = sizeof(sockaddr_in6);
    }
    return a;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A socket bound (and listening, for a stream) at `e`; the calling process's namespace.
int bound_socket(const SocketAddress& a, int type, int* err) {
    const int fd = ::socket(a.storage.ss_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    // Lets a port with old connections in TIME_WAIT be bound again. On Linux a port that another
    // socket listens on is still refused, which host_listeners relies on.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.storage.ss_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // errno is taken before the close, which may overwrite it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 128) != 0)) {
        *err = errno;
        ::close(fd);
        return -1;
    }
    *err = 0;
    return fd;
}

// What the app asks of the helper in the namespace: a socket, bound there or not.
struct Ask {
    // Sent as raw bytes: both ends are the same program, one forked from the other, so the layout
    // agrees, and SOCK_SEQPACKET keeps each message whole.
    int type = SOCK_STREAM;
    int bind = 0;
    SocketAddress address;
};

// The helper: joins the namespaces and makes the sockets asked for. System calls only.
int helper_body(int user_ns, int net_ns, int channel) {
    // The user namespace comes first: joining it brings the capabilities needed to join the
    // network namespace it owns.
    if (::setns(user_ns, CLONE_NEWUSER) != 0 || ::setns(net_ns, CLONE_NEWNET) != 0)
        return 126;
    // Only after both setns calls, as descriptor 3 may be one of the namespaces. The close that
    // follows also drops the inherited copy of the app's end; with that open here, the read below
    // would not see the channel end.
    if (::dup2(channel, 3) < 0)
        return 126;
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    for (;;) {
        Ask ask;
        // A read of 0 means the app closed its end, and the helper then exits by itself.
        if (::read(3, &ask, sizeof ask) != static_cast<ssize_t>(sizeof ask))
            return 0;
        int err = 0;
        int fd = -1;
        if (ask.bind) {
            fd = bound_socket(ask.address, ask.type, &err);
        } else {
            fd = ::socket(ask.address.storage.ss_family, ask.type | SOCK_CLOEXEC, 0);
            err = fd < 0 ? errno : 0;
        }
        // The reply always holds the error number, 0 for success, and carries a descriptor only
        // when there is one.
        iovec iov{&err, sizeof err};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (fd >= 0) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        const ssize_t sent = ::sendmsg(3, &msg, MSG_NOSIGNAL);
        // The message holds its own reference to the socket, so this copy can go at once, sent or
        // not.
        if (fd >= 0)
            ::close(fd);
        if (sent < 0)
            return 0;
    }
}

// The app's end of the helper's channel.
class Helper {
public:
    explicit Helper(UniqueFd channel) : channel_(std::move(channel)) {}

    // One request, one reply: nothing in a reply tells which request it belongs to, so calls must
    // not overlap. attach calls this before the loop's thread starts, the loop afterwards.
    Result<UniqueFd> socket(const Endpoint& e, int type, bool bound) {
        Ask ask{type, bound ? 1 : 0, socket_address(e)};
        if (::write(channel_.get(), &ask, sizeof ask) != static_cast<ssize_t>(sizeof ask))
            return fail("the namespace's helper is gone");
        int err = 0;
        iovec iov{&err, sizeof err};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // A passed descriptor does not bring its close-on-exec flag along, so it is set on
        // receipt; otherwise programs started later could inherit the socket.
        if (::recvmsg(channel_.get(), &msg, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof err))
            return fail("the namespace's helper is gone");
        // The helper is still there and can be asked again; only this socket failed.
        if (err != 0)
            return fail(sys_error_text(err));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        if (!c || c->cmsg_type != SCM_RIGHTS)
            return fail("the namespace's helper sent no socket");
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        return UniqueFd(fd);
    }

private:
    UniqueFd channel_;
};

// Bytes read from one side and not yet written to the other.
struct Flow {
    std::string pending;
    // Set at the source's end of file, which is read only once `pending` is empty, so nothing is
    // left to write by then.
    bool ended = false;
};

// Each direction ends on its own: a client may close its sending side and still wait for the
// answer, so the pair lives until both have ended or a call failed.
struct Relay {
    UniqueFd a, b;
    Flow a_to_b, b_to_a;
    bool broken = false;
    bool done() const {
        return broken ||
               (a_to_b.ended && b_to_a.ended && a_to_b.pending.empty() && b_to_a.pending.empty());
    }
};

std::unique_ptr<Relay> relay(UniqueFd a, UniqueFd b) {
    auto r = std::make_unique<Relay>();
    r->a = std::move(a);
    r->b = std::move(b);
    return r;
}

void read_into(int from, int to, Flow& f, bool& broken) {
    char buf[chunk];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n > 0) {
        // Replaces what was there, so this may be called only with an empty flow, as `step`
        // checks.
        f.pending.assign(buf, static_cast<size_t>(n));
    } else if (n == 0) {
        // The half-close is passed on: the other side sees the end of its input while its own
        // direction stays open.
        f.ended = true;
        ::shutdown(to, SHUT_WR);
    } else if (errno != EAGAIN && errno != EINTR) {
        broken = true;
    }
}

void write_from(int to, Flow& f, bool& broken) {
    // May take only a part: with 65536 bytes pending and 20000 sent, 45536 stay for the next
    // POLLOUT. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(to, f.pending.data(), f.pending.size(), MSG_NOSIGNAL);
    if (n > 0)
        f.pending.erase(0, static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        broken = true;
}

// `out_of` is the flow read from this descriptor and `into` the one written to it. Reading waits
// until the last chunk is written, so a slow receiver slows the sender instead of growing the
// buffer.
short wanted(const Flow& out_of, const Flow& into) {
    short ev = 0;
    if (!out_of.ended && out_of.pending.empty())
        ev |= POLLIN;
    if (!into.pending.empty())
        ev |= POLLOUT;
    return ev;
}

// Connected to `e` in the calling process's namespace, then non-blocking.
Result<UniqueFd> connected(UniqueFd fd, const Endpoint& e) {
    const SocketAddress a = socket_address(e);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0)
        return fail(sys_error_text(errno));
    set_nonblocking(fd.get());
    return fd;
}

Result<UniqueFd> host_connected(const Endpoint& e) {
    UniqueFd fd(::socket(e.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(sys_error_text(errno));
    return connected(std::move(fd), e);
}

Endpoint loopback(int family, uint16_t port) {
    return {family, family == AF_INET ? "127.0.0.1" : "::1", port};
}

// Dropping a Forward closes its listeners and frees the port on the host; relays already accepted
// hold their own descriptors and go on.
struct Forward {
    Endpoint target;                 // inside
    std::vector<UniqueFd> listeners; // on the host's 127.0.0.1 and ::1
};

struct Inward {
    Endpoint host;
    UniqueFd listener; // inside
};

struct ResolverSocket {
    Endpoint host;
    UniqueFd inside; // UDP, bound inside
};

// Each query has a host socket of its own, so a reply is matched to its client by the socket it
// arrives on, without reading the DNS message.
struct Query {
    UniqueFd host;
    size_t socket = 0; // index in resolver sockets
    SocketAddress client;
    Clock::time_point deadline;
};

// Opens the host's localhost at `port`: both families where both are there, none when a
// server of the host has the port.
std::optional<std::vector<UniqueFd>> host_listeners(uint16_t port) {
    std::vector<UniqueFd> out;
    for (int family : {AF_INET, AF_INET6}) {
        int err = 0;
        UniqueFd fd(bound_socket(socket_address(loopback(family, port)), SOCK_STREAM, &err));
        if (fd) {
            set_nonblocking(fd.get());
            out.push_back(std::move(fd));
        } else if (err == EADDRINUSE || family == AF_INET) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

// Used by one thread at a time: attach opens and scans before it starts the thread, and afterwards
// `run` works on the members alone, so there are no locks.
struct RunnerNetwork::Loop {
    Loop(pid_t p, NetworkPlan n, Helper h)
        : pid(p), who("runner " + std::to_string(p)), plan(std::move(n)), helper(std::move(h)) {}

    pid_t pid;       // bwrap's child, in the namespace
    std::string who; // "runner PID" for the log
    NetworkPlan plan;
    Helper helper;
    std::map<uint16_t, Forward> forwards;
    std::set<uint16_t> skipped; // taken on the host, logged once while listened on
    std::vector<Inward> inward;
    std::vector<ResolverSocket> resolvers;
    std::vector<Query> queries;
    std::vector<std::unique_ptr<Relay>> relays;
    // Per address family, a socket of the namespace made ahead, so that a connection to a
    // forwarded port waits on no round trip to the helper.
    std::map<int, UniqueFd> spare;
    bool namespace_gone = false;

    Result<void> open_inward() {
        // The first socket that cannot be made fails the whole attach, before the runner is
        // released.
        for (const auto& e : plan.inward) {
            auto fd = TRY(helper.socket(e, SOCK_STREAM, true));
            set_nonblocking(fd.get());
            inward.push_back({e, std::move(fd)});
        }
        // DNS goes over TCP too, so each resolver gets both: TCP joins the inward relays, UDP is
        // handled query by query.
        for (const auto& e : plan.resolver) {
            auto tcp = TRY(helper.socket(e, SOCK_STREAM, true));
            set_nonblocking(tcp.get());
            inward.push_back({e, std::move(tcp)});
            auto udp = TRY(helper.socket(e, SOCK_DGRAM, true));
            set_nonblocking(udp.get());
            resolvers.push_back({e, std::move(udp)});
        }
        return {};
    }

    // The inward listeners show up in the namespace's own socket table. Without this, a host proxy
    // on port 7890 would look like a server of the runner and be offered back to the host.
    std::set<uint16_t> not_forwarded() const {
        std::set<uint16_t> out = plan.reserved;
        for (const auto& i : inward)
            out.insert(i.host.port);
        return out;
    }

    void scan() {
        const std::string proc = "/proc/" + std::to_string(pid) + "/net/";
        // Once set, the flag stays: the number of an ended process may be given to another one,
        // whose sockets must not be forwarded.
        if (namespace_gone || ::kill(pid, 0) != 0) {
            namespace_gone = true;
            forwards.clear();
            return;
        }
        auto listeners = listening_sockets(read_text(proc + "tcp"), AF_INET);
        auto six = listening_sockets(read_text(proc + "tcp6"), AF_INET6);
        listeners.insert(listeners.end(), six.begin(), six.end());
        const auto targets = forwarded_targets(listeners, not_forwarded());
        std::set<uint16_t> ports;
        for (const auto& t : targets) {
            ports.insert(t.port);
            if (forwards.contains(t.port) || skipped.contains(t.port))
                continue;
            if (auto fds = host_listeners(t.port)) {
                forwards[t.port] = Forward{t, std::move(*fds)};
                log::info(who + ": the agent's server on port " + std::to_string(t.port) +
                          " forwarded to the host's localhost");
            } else {
                // Not tried again while the runner keeps listening; when that listener goes, the
                // entry is erased below and a later one gets a new attempt.
                skipped.insert(t.port);
                log::warning(who + ": port " + std::to_string(t.port) +
                             " is taken on the host: the agent's server there is not forwarded");
            }
        }
        std::erase_if(forwards, [&ports](const auto& f) { return !ports.contains(f.first); });
        std::erase_if(skipped, [&ports](uint16_t p) { return !ports.contains(p); });
    }

    void accept_outward(int listener, const Endpoint& target) {
        // The listener is non-blocking, so a client that left after the poll gives an error here
        // instead of stalling the loop.
        UniqueFd host(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!host)
            return;
        auto inside = inside_socket(target);
        if (!inside)
            return;
        if (auto c = connected(std::move(*inside), target))
            relays.push_back(relay(std::move(host), std::move(*c)));
        // Replaces the spare for the next connection; if this fails, inside_socket asks the helper
        // at that time.
        if (auto next = helper.socket(target, SOCK_STREAM, false))
            spare[target.family] = std::move(*next);
    }

    Result<UniqueFd> inside_socket(const Endpoint& target) {
        // Taking the spare leaves an empty descriptor in the map, so one socket cannot be handed
        // out twice.
        if (auto it = spare.find(target.family); it != spare.end() && it->second)
            return std::exchange(it->second, UniqueFd());
        return helper.socket(target, SOCK_STREAM, false);
    }

    void accept_inward(const Inward& i) {
        UniqueFd inside(
            ::accept4(i.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!inside)
            return;
        // Connects from the app's own namespace to the same address the runner dialled. On failure
        // `inside` closes and the runner sees its connection end.
        if (auto c = host_connected(i.host))
            relays.push_back(relay(std::move(inside), std::move(*c)));
    }

    void ask_resolver(size_t index) {
        char buf[chunk];
        Query q;
        q.socket = index;
        // On input the room available; on return the length of the client's address, which
        // `answer` needs to send back.
        q.client.length = sizeof q.client.storage;
        const ssize_t n =
            ::recvfrom(resolvers[index].inside.get(), buf, sizeof buf, 0,
                       reinterpret_cast<sockaddr*>(&q.client.storage), &q.client.length);
        if (n <= 0)
            return;
        const Endpoint& e = resolvers[index].host;
        // Connected, so that only the resolver's datagrams are received and a refusal comes back
        // as an error. A query that cannot be sent is dropped, and asking again is left to the
        // client.
        q.host = UniqueFd(::socket(e.family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const SocketAddress a = socket_address(e);
        if (!q.host ||
            ::connect(q.host.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0 ||
            ::send(q.host.get(), buf, static_cast<size_t>(n), 0) != n)
            return;
        q.deadline = Clock::now() + resolver_wait;
        queries.push_back(std::move(q));
    }

    // True when the query is answered.
    bool answer(const Query& q) {
        // The reply leaves through the socket the query came in on, so the client sees it come
        // from the address it asked.
        char buf[chunk];
        const ssize_t n = ::recv(q.host.get(), buf, sizeof buf, 0);
        // An error such as a refused port also finishes the query, which is then dropped without a
        // reply.
        if (n < 0)
            return errno != EAGAIN && errno != EINTR;
        ::sendto(resolvers[q.socket].inside.get(), buf, static_cast<size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&q.client.storage), q.client.length);
        return true;
    }

    void run(int stop) {
        auto next_scan = Clock::now();
        for (;;) {
            if (Clock::now() >= next_scan) {
                scan();
                next_scan = Clock::now() + scan_period;
            }
            // Rebuilt each round, since forwards, queries and relays change between polls.
            // `handle` walks the result by position, so a change to this order must be made there
            // too.
            std::vector<pollfd> fds = {{stop, POLLIN, 0}};
            for (const auto& [port, f] : forwards)
                for (const auto& l : f.listeners)
                    fds.push_back({l.get(), POLLIN, 0});
            for (const auto& i : inward)
                fds.push_back({i.listener.get(), POLLIN, 0});
            for (const auto& r : resolvers)
                fds.push_back({r.inside.get(), POLLIN, 0});
            for (const auto& q : queries)
                fds.push_back({q.host.get(), POLLIN, 0});
            for (const auto& r : relays) {
                fds.push_back({r->a.get(), wanted(r->a_to_b, r->b_to_a), 0});
                fds.push_back({r->b.get(), wanted(r->b_to_a, r->a_to_b), 0});
            }
            // Held at 0 or more in the call, because a negative timeout would make poll wait
            // without limit.
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_scan - Clock::now());
            if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait.count(), 0))) <
                    0 &&
                errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            handle(fds);
        }
    }

    // In the order `run` listed them; what a handler adds is polled from the next round.
    void handle(const std::vector<pollfd>& fds) {
        // Entry 0 is the stop event. With one forward of two listeners, one inward listener and no
        // resolver, those take 1 to 3 and the first query is at 4.
        size_t at = 1;
        // Ready listeners are only noted here and served at the end: accepting adds relays, and
        // asking adds queries, which would no longer match the positions in `fds`.
        std::vector<std::pair<int, Endpoint>> outward;
        for (const auto& [port, f] : forwards)
            for (const auto& l : f.listeners)
                if (fds[at++].revents)
                    outward.emplace_back(l.get(), f.target);
        std::vector<size_t> in_ready, resolver_ready;
        for (size_t i = 0; i < inward.size(); ++i)
            if (fds[at++].revents)
                in_ready.push_back(i);
        for (size_t i = 0; i < resolvers.size(); ++i)
            if (fds[at++].revents)
                resolver_ready.push_back(i);
        const auto now = Clock::now();
        const size_t query_count = queries.size();
        std::vector<bool> finished(query_count, false);
        for (size_t i = 0; i < query_count; ++i) {
            const short ev = fds[at++].revents;
            // The socket is read only when poll reported it; the deadline removes queries whose
            // reply did not come.
            finished[i] = (ev && answer(queries[i])) || now >= queries[i].deadline;
        }
        for (auto& r : relays) {
            // Separate declarators are evaluated in order, so the first position goes to `a` and
            // the second to `b`, as `run` listed them.
            const short a = fds[at++].revents, b = fds[at++].revents;
            step(*r, a, b);
        }
        std::erase_if(relays, [](const auto& r) { return r->done(); });
        size_t i = 0;
        std::erase_if(queries, [&](const Query&) { return finished[i++]; });
        for (const auto& [fd, target] : outward)
            accept_outward(fd, target);
        for (size_t k : in_ready)
            accept_inward(inward[k]);
        for (size_t k : resolver_ready)
            ask_resolver(k);
    }

    // poll reports POLLHUP and POLLERR unasked; reading then brings out the remaining data, the
    // end or the error. The checks on `pending` keep such a read from overwriting bytes not yet
    // written.
    static void step(Relay& r, short a, short b) {
        if (a & POLLOUT)
            write_from(r.a.get(), r.b_to_a, r.broken);
        if (b & POLLOUT)
            write_from(r.b.get(), r.a_to_b, r.broken);
        if ((a & (POLLIN | POLLHUP | POLLERR)) && !r.a_to_b.ended && r.a_to_b.pending.empty())
            read_into(r.a.get(), r.b.get(), r.a_to_b, r.broken);
        if ((b & (POLLIN | POLLHUP | POLLERR)) && !r.b_to_a.ended && r.b_to_a.pending.empty())
            read_into(r.b.get(), r.a.get(), r.b_to_a, r.broken);
    }
};

// nullopt means that a network of its own can be tried. The device is opened, not just looked up,
// because its node may exist and still refuse.
std::optional<std::string> network_unavailable() {
    if (::access(pasta, X_OK) != 0)
        return std::string(pasta) + ": " + sys_error_text(errno);
    UniqueFd tun(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
    if (!tun)
        return "/dev/net/tun: " + sys_error_text(errno);
    return std::nullopt;
}

// The numbers go into the argument list, so the child must inherit these descriptors unchanged;
// child_fds names the same two.
std::vector<std::string> NamespaceGate::options() const {
    return {"--unshare-net", "--info-fd", std::to_string(info_write.get()), "--block-fd",
            std::to_string(block_read.get())};
}

std::vector<int> NamespaceGate::child_fds() const {
    return {info_write.get(), block_read.get()};
}

Result<NamespaceGate> namespace_gate() {
    int info[2] = {-1, -1}, block[2] = {-1, -1};
    // Above the standard three: the child's own are set up over them.
    auto above = [](int fd) {
        // `owned` closes the original once the copy is made; a failed copy is an empty descriptor,
        // caught by the check on all four below.
        UniqueFd owned(fd);
        return UniqueFd(::fcntl(owned.get(), F_DUPFD_CLOEXEC, 3));
    };
    if (::pipe2(info, O_CLOEXEC) != 0)
        return fail(sys_error_text(errno));
    if (::pipe2(block, O_CLOEXEC) != 0) {
        ::close(info[0]);
        ::close(info[1]);
        return fail(sys_error_text(errno));
    }
    NamespaceGate g{above(info[0]), above(info[1]), above(block[0]), above(block[1])};
    if (!g.info_read || !g.info_write || !g.block_read || !g.block_write)
        return fail(sys_error_text(errno));
    return g;
}

NetworkPlan network_plan(const std::vector<std::string>& env) {
    return {reserved_ports(dev_mode()), loopback_proxies(env),
            loopback_nameservers(read_text("/etc/resolv.conf"))};
}

namespace {

// The child's pid from bwrap's info: a JSON object, written once the namespaces are made.
Result<pid_t> gated_pid(int info) {
    std::string text;
    const auto until = Clock::now() + ready_wait;
    while (text.find('}') == std::string::npos) {
        // Recomputed against one deadline, so an object that arrives in pieces does not extend the
        // wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{info, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return fail("bwrap gave no child pid");
        char buf[512];
        const ssize_t n = ::read(info, buf, sizeof buf);
        if (n <= 0)
            return fail("bwrap ended before its namespaces were made");
        text.append(buf, static_cast<size_t>(n));
    }
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("child-pid") || !j["child-pid"].is_number_integer())
        return fail("bwrap's info has no child pid");
    return j["child-pid"].get<pid_t>();
}

Result<UniqueFd> namespace_file(pid_t pid, const char* kind) {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/" + kind;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(path + ": " + sys_error_text(errno));
    return fd;
}

// pasta has configured the namespace once it has a route beyond loopback's.
bool wired(pid_t pid) {
    // The table starts with a line of titles, so one newline means no route yet and two mean that
    // the first is there.
    const std::string routes = read_text("/proc/" + std::to_string(pid) + "/net/route");
    return std::ranges::count(routes, '\n') > 1;
}

std::string link_of(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

// bwrap gives the pid as soon as the child is cloned, before its user namespace is mapped.
Result<void> wait_for_namespaces(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    const auto until = Clock::now() + ready_wait;
    // The link's text names the namespace, so it equals the app's own until the child has a new
    // one; an empty uid_map means the user namespace is not mapped yet.
    while (link_of(proc + "ns/net") == link_of("/proc/self/ns/net") ||
           read_text(proc + "uid_map").empty()) {
        if (::kill(pid, 0) != 0)
            return fail("bwrap's child ended before its namespaces were made");
        if (Clock::now() >= until)
            return fail("bwrap did not make its namespaces in time");
        std::this_thread::sleep_for(1ms);
    }
    return {};
}

// What an ended program wrote, on one line.
std::string said(int output) {
    std::string text;
    char buf[4096];
    // Reads to the end of the output, so it is meant for a program that has exited; a running one
    // would keep this waiting.
    for (ssize_t n; (n = ::read(output, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    std::ranges::replace(text, '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Only what crosses on purpose: no host ports mapped in (-T, -U), none out (-t, -u), no
// gateway address standing for the host.
Result<platform::Spawned> start_pasta(const UniqueFd& user_ns, const UniqueFd& net_ns) {
    // Handed over at their numbers: inside the namespace the app's /proc entries are closed.
    auto handed = [](const UniqueFd& fd) { return "/proc/self/fd/" + std::to_string(fd.get()); };
    // -f keeps pasta in the foreground, so the pid stays the right one for has_exited and for
    // ending it later.
    platform::ConfinedSpawnOptions opts{
        .argv = {pasta, "--config-net", "--no-map-gw", "-q", "-f", "-t", "none", "-u", "none", "-T",
                 "none", "-U", "none", "--userns", handed(user_ns), "--netns", handed(net_ns)},
        .env = {"PATH=/usr/bin:/bin"},
        .cwd = "/"};
    opts.supervise = true;
    // Its error text then comes down the one pipe that attach reads through `said`.
    opts.stderr_to_stdout = true;
    opts.pass_fds = {user_ns.get(), net_ns.get()};
    return platform::spawn_confined(opts);
}

} // namespace

Result<std::unique_ptr<RunnerNetwork>> RunnerNetwork::attach(NamespaceGate gate, NetworkPlan plan) {
    // These are the app's copies of the child's ends. Held open, they would keep the info pipe
    // from ending when bwrap dies, and the write that opens the gate from failing.
    gate.info_write.reset();
    gate.block_read.reset();
    const pid_t pid = TRY(gated_pid(gate.info_read.get()));
    // Until the network is up a failure ends bwrap's child too: killed before it set its
    // parent-death signal, it would outlive bwrap and, its gate closed, run the runner alone.
    struct EndUnlessUp {
        pid_t child;
        bool up = false;
        // Locals are destroyed before parameters, so on a failure before the release the kill
        // comes while `gate` still holds the child back.
        ~EndUnlessUp() {
            if (!up)
                ::kill(child, SIGKILL);
        }
    } gated{pid};
    TRY(wait_for_namespaces(pid));
    auto net_ns = TRY(namespace_file(pid, "net"));
    // bwrap moves its child into a nested user namespace: the network belongs to the outer one.
    UniqueFd user_ns(::ioctl(net_ns.get(), NS_GET_USERNS));
    if (!user_ns)
        return fail("the namespace's owner: " + sys_error_text(errno));
    // Owned from here on, so a later failure ends pasta and the helper, as far as they were
    // started, through the destructor.
    std::unique_ptr<RunnerNetwork> net(new RunnerNetwork());
    auto spawned = TRY(start_pasta(user_ns, net_ns));
    net->pasta_ = spawned.pid;
    net->pasta_output_ = std::move(spawned.stdout_fd);
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(sys_error_text(errno));
    UniqueFd ours(pair[0]), theirs(pair[1]);
    const int u = user_ns.get(), n = net_ns.get(), t = theirs.get();
    net->helper_ = TRY(platform::fork_service([u, n, t] { return helper_body(u, n, t); }));
    // With this copy closed, a helper that died shows as the end of the channel instead of an
    // endless wait for its reply.
    theirs.reset();
    const auto until = Clock::now() + ready_wait;
    while (!wired(pid)) {
        if (platform::has_exited(net->pasta_))
            return fail("pasta ended before the namespace was wired: " +
                        said(net->pasta_output_.get()));
        if (Clock::now() >= until)
            return fail("pasta did not wire the namespace in time");
        std::this_thread::sleep_for(1ms);
    }
    net->loop_ = std::make_unique<Loop>(pid, std::move(plan), Helper(std::move(ours)));
    // Before the gate opens, so that the runner's first connection already finds its proxy and
    // resolver.
    TRY(net->loop_->open_inward());
    net->stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!net->stop_)
        return fail(sys_error_text(errno));
    net->loop_->scan();
    // One byte lets bwrap go on to the runner, so what the runner depends on has to be ready above
    // this line.
    if (::write(gate.block_write.get(), "1", 1) != 1)
        return fail("bwrap ended before the network was up");
    try {
        net->thread_ =
            std::jthread([loop = net->loop_.get(), stop = net->stop_.get()] { loop->run(stop); });
    } catch (const std::system_error& e) { // the user's tasks exhausted: this start fails
        return fail(sys_error_text(e.code().value()));
    }
    // Set last: a thread that cannot be started fails after the release, and the child must still
    // be killed then.
    gated.up = true;
    return net;
}

void RunnerNetwork::end_processes() {
    // The exchange hands each pid out once, so a second call does nothing; 0 stands for not
    // started or already ended.
    if (const pid_t p = pasta_.exchange(0))
        platform::signal_and_reap(p, SIGTERM);
    if (const pid_t h = helper_.exchange(0))
        platform::signal_and_reap(h, SIGKILL);
}

RunnerNetwork::~RunnerNetwork() {
    // There is no thread when attach failed before starting it. Otherwise the loop is stopped
    // first, while the helper can still answer a request it may be waiting on, and the processes
    // are ended after the join.
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    end_processes();
}

} // namespace tovrin::agent
