// Another local user as a fixture: a forked child that drops to uid and gid 65534 ("nobody") and
// gets there first. It makes the folders and links it is given, binds the socket files and
// abstract socket names it is given and listens on them, and knocks on abstract sockets: it
// connects, sends a line and keeps whatever comes back. stop() ends it and tells what it saw.
// Only root may become another user: callers skip when not root.
//
// The child does nothing but system calls on what was prepared before the fork. An abstract name
// is bound and reached with its exact length, as Qt does, without the padding of sun_path.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

inline constexpr unsigned kOtherUser = 65534;

struct IntruderPlan {
    // Made in this order, mode 0755, before anything else.
    std::vector<std::string> folders;
    // Symbolic links: where, and what they point to.
    std::vector<std::pair<std::string, std::string>> links;
    // Socket files and abstract names (without the leading NUL) to listen on.
    std::vector<std::string> sockets;
    std::vector<std::string> abstractNames;
    // Sent, as a line, to each abstract name in `knockAt`, or, when that is empty, to every
    // abstract name starting with `knockPrefix` that shows up in /proc/net/unix while it runs.
    std::string knock;
    std::vector<std::string> knockAt;
    std::string knockPrefix;
};

class Intruder {
  public:
    struct Findings {
        std::string received;  // everything read from connections to its sockets
        int connections = 0;   // how many reached its sockets
        int knocks = 0;        // how many of its knocks connected
        std::string replies;   // everything those connections answered
    };

    explicit Intruder(IntruderPlan plan) : plan_(std::move(plan)) {
        int ready[2];
        int stop[2];
        int results[2];
        // Close-on-exec: a program the test starts later must not hold the pipes open.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 ||
            ::pipe2(results, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        ::signal(SIGPIPE, SIG_IGN);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(results[0]);
            run(ready[1], stop[0], results[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(results[1]);
        stop_ = stop[1];
        results_ = results[0];
        if (pid_ < 0) {
            error_ = "fork failed";
            return;
        }
        // "" when everything is in place, else what failed.
        std::string status;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') status += c;
        ::close(ready[0]);
        if (status != "ready") error_ = status.empty() ? "the intruder died" : status;
    }
    ~Intruder() { stop(); }
    Intruder(const Intruder&) = delete;
    Intruder& operator=(const Intruder&) = delete;

    // Empty when everything planned is in place.
    const std::string& error() const { return error_; }

    Findings stop() {
        if (pid_ <= 0) return findings_;
        (void)!::write(stop_, "x", 1);
        ::close(stop_);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(results_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        ::close(results_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        std::istringstream in(text);
        std::size_t received = 0;
        std::size_t replies = 0;
        in >> findings_.connections >> findings_.knocks >> received >> replies;
        in.get();
        findings_.received.resize(received);
        in.read(findings_.received.data(), static_cast<std::streamsize>(received));
        findings_.replies.resize(replies);
        in.read(findings_.replies.data(), static_cast<std::streamsize>(replies));
        return findings_;
    }

  private:
    static socklen_t address(const std::string& name, bool abstract, sockaddr_un& addr) {
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        const std::size_t skip = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + skip, name.data(),
                    std::min(name.size(), sizeof addr.sun_path - 1 - skip));
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + name.size() +
                                      (abstract ? 0 : 1));
    }

    static void say(int fd, const std::string& text) {
        const std::string line = text + "\n";
        (void)!::write(fd, line.data(), line.size());
    }

    // The abstract names in /proc/net/unix that start with `prefix`.
    static std::vector<std::string> abstractNamesSeen(const std::string& prefix) {
        std::vector<std::string> names;
        std::ifstream table("/proc/net/unix");
        std::string line;
        while (std::getline(table, line)) {
            const std::size_t at = line.find(" @" + prefix);
            if (at == std::string::npos) continue;
            std::string name = line.substr(at + 2);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
            names.push_back(name);
        }
        return names;
    }

    // Connects to the abstract `name`, sends the knock and collects the answer for a moment.
    void knockAt(const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        const socklen_t length = address(name, true, addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
            ++findings_.knocks;
            const std::string line = plan_.knock + "\n";
            (void)!::write(fd, line.data(), line.size());
            pollfd p{fd, POLLIN, 0};
            char buffer[512];
            while (::poll(&p, 1, 1000) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                findings_.replies.append(buffer, n);
            }
        }
        ::close(fd);
    }

    void run(int ready, int stop, int results) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            return say(ready, "cannot become user 65534");
        // Its folders open to look into and its sockets to everybody who comes.
        ::umask(0);
        for (const std::string& folder : plan_.folders)
            if (::mkdir(folder.c_str(), 0755) != 0)
                return say(ready, "mkdir " + folder + ": " + std::strerror(errno));
        for (const auto& [where, target] : plan_.links)
            if (::symlink(target.c_str(), where.c_str()) != 0)
                return say(ready, "symlink " + where + ": " + std::strerror(errno));
        std::vector<pollfd> polled{{stop, POLLIN, 0}};
        const auto listenOn = [&](const std::string& name, bool abstract) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr;
            const socklen_t length = address(name, abstract, addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
                ::listen(fd, 16) != 0)
                return false;
            polled.push_back({fd, POLLIN, 0});
            return true;
        };
        for (const std::string& name : plan_.sockets)
            if (!listenOn(name, false))
                return say(ready, "bind " + name + ": " + std::strerror(errno));
        for (const std::string& name : plan_.abstractNames)
            if (!listenOn(name, true))
                return say(ready, "bind @" + name + ": " + std::strerror(errno));
        const std::size_t listeners = polled.size();
        say(ready, "ready");

        std::set<std::string> knocked;
        while (true) {
            if (!plan_.knock.empty()) {
                const std::vector<std::string> names =
                    plan_.knockAt.empty() ? abstractNamesSeen(plan_.knockPrefix) : plan_.knockAt;
                for (const std::string& name : names)
                    if (knocked.insert(name).second) knockAt(name);
            }
            if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) break;
            if (polled[0].revents != 0) break;  // the test is done
            for (std::size_t i = 1; i < polled.size(); ++i) {
                if ((polled[i].revents & (POLLIN | POLLHUP)) == 0) continue;
                if (i < listeners) {
                    const int connection = ::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (connection < 0) continue;
                    ++findings_.connections;
                    polled.push_back({connection, POLLIN, 0});
                } else {
                    char buffer[4096];
                    const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
                    if (n > 0) {
                        findings_.received.append(buffer, n);
                    } else {
                        ::close(polled[i].fd);
                        polled[i].fd = -1;  // poll passes over it from now on
                    }
                }
            }
        }
        std::ostringstream out;
        out << findings_.connections << ' ' << findings_.knocks << ' ' << findings_.received.size()
            << ' ' << findings_.replies.size() << '\n'
            << findings_.received << findings_.replies;
        const std::string text = out.str();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(results, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }

    IntruderPlan plan_;
    pid_t pid_ = -1;
    int stop_ = -1;
    int results_ = -1;
    std::string error_;
    Findings findings_;
};

}  // namespace qx::test
