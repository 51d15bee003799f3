// What the probe tests share: hexadecimal forms of messages, the Python that has dnspython
// (the outside reader and writer of DNS messages), and a child process in a network and mount
// namespace of its own, where the system resolver reads a private hosts file and reaches no
// name server, so that no lookup of a test leaves the machine.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/probes/host_candidates.h"
#include "data/tests/scratch_folder.h"
#include "testsupport/peer.h"

namespace ProbesTest {

inline std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A python3 that imports dnspython; empty when there is none.
inline const std::string& DnsPython() {
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
      int status = -1;
      TestPeer::Run(std::string(candidate) + " -c 'import dns.message' 2>/dev/null", &status);
      if (status == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return found;
}

// Runs a Python script (given as text) with `arguments` and `input` on its standard input.
inline std::string RunPython(const std::string& script, const std::string& input, const std::string& arguments = "") {
  ScratchFolder folder;
  const std::string file = folder.Write("script.py", script);
  return TestPeer::RunWithStdin(DnsPython() + " " + file + " " + arguments, input);
}

// Runs the Python program at `path` with `input` on its standard input.
inline std::string RunPythonFile(const std::string& path, const std::string& input, const std::string& arguments = "") {
  return TestPeer::RunWithStdin(DnsPython() + " " + path + " " + arguments, input);
}

// One line per candidate: name, address, port, priority, weight, TTL ceiling and the expiry
// in seconds after `now`, then the prober's fields when they are not their starting values.
inline std::string Describe(const HostCandidate& c, std::int64_t now) {
  std::string line = (c.Name.IsEmpty() ? std::string("-") : c.Name.AsUText().ToStdString()) + " " +
                     IPAddress::Format(c.Address, false, 2, 0, true).ToStdString() + " port=" + std::to_string(c.Port) +
                     " priority=" + std::to_string(c.Priority) + " weight=" + std::to_string(c.Weight) +
                     " maxttl=" + std::to_string(c.MaxTTL) + " expiry=+" + std::to_string((c.Expiry - now) / 1000000);
  bool hopsUnset = true;
  for (const IPAddress& hop : c.Hops) hopsUnset = hopsUnset && hop == IPAddress::V4(0, 0, 0, 0) && hop.IsValid();
  if (c.Floor != 0 || c.Distance != 255 || c.GroupSize != 0 || c.GroupWeight != 0 || !hopsUnset) line += " prober-fields-set";
  return line;
}

inline std::vector<std::string> Describe(const std::vector<HostCandidate>& candidates, std::int64_t now) {
  std::vector<std::string> lines;
  for (const HostCandidate& c : candidates) lines.push_back(Describe(c, now));
  return lines;
}

// Stands in for relay selection's stop check where a test must make no lookup: reaching a
// lookup fails the test and stops the parse there.
struct NoLookups : Interruptor {
  void CheckInterrupt() override {
    ADD_FAILURE() << "a host-name lookup was about to be made";
    throw StopRequest();
  }
};

namespace Detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

inline bool BindOver(const std::string& source, const char* target) {
  if (::access(target, F_OK) != 0) return true;  // nothing there to stand in for
  return ::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

// In the child: a mount and network namespace of its own (as `unshare -rmn` makes), the mounts
// kept from the parent's, and the resolver's files replaced. Root needs no user namespace, which
// the kernel refuses to a process with other threads (a sanitizer's own thread lives on in the
// forked child).
inline std::string EnterPrivateNetwork(const ScratchFolder& files) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const int userNamespace = uid == 0 ? 0 : CLONE_NEWUSER;
  if (::unshare(userNamespace | CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (userNamespace != 0) {
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return "id maps";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts";
  if (!BindOver(files.Path() + "/hosts", "/etc/hosts") || !BindOver(files.Path() + "/resolv.conf", "/etc/resolv.conf") ||
      !BindOver(files.Path() + "/nsswitch.conf", "/etc/nsswitch.conf") ||
      !BindOver(files.Path() + "/host.conf", "/etc/host.conf"))
    return std::string("bind mount: ") + std::strerror(errno);
  return "";
}

}  // namespace Detail

struct PrivateRun {
  // Empty when the namespace could be made.
  std::string setupError;
  std::string output;
  int status = -1;
};

// Runs `work` in a forked child inside a private network namespace whose /etc/hosts holds
// `hosts` and whose name server (127.0.0.1 in a namespace where nothing answers) cannot be
// reached; `work`'s text comes back with the child's exit status. The child ends within 20 s.
inline PrivateRun InPrivateNetwork(const std::string& hosts, const std::function<std::string()>& work) {
  ScratchFolder files;
  files.Write("hosts", hosts);
  files.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  files.Write("nsswitch.conf", "hosts: files dns\n");
  files.Write("host.conf", "multi on\n");
  int channel[2];
  PrivateRun run;
  if (::pipe(channel) != 0) {
    run.setupError = "pipe";
    return run;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    run.setupError = "fork";
    return run;
  }
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(20);
    std::string message = Detail::EnterPrivateNetwork(files);
    int status = 3;
    if (message.empty()) {
      try {
        message = work();
        status = 0;
      } catch (const std::exception& failure) {
        message = std::string("exception ") + failure.what();
        status = 1;
      }
    } else {
      message = "setup " + message;
    }
    (void)!::write(channel[1], message.data(), message.size());
    ::_exit(status);
  }
  ::close(channel[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (run.status == 3) {
    run.setupError = run.output;
    run.output.clear();
  }
  return run;
}

}  // namespace ProbesTest
