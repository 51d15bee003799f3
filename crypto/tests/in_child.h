// Runs a test body in a forked child and hands back the text it reports: the crypto module
// switches its mode once per process, so cases that start it, or must see it not started, each
// get a process of their own.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// An exception escaping the body is reported as "escaped: " and its text.
inline std::string InChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& failure) {
      report = std::string("escaped: ") + failure.what();
    }
    (void)!::write(channel[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return report;
}

