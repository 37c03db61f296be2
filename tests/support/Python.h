#pragma once
// Runs Debian's python3 on a script, for the tests that take mutagen as a
// second opinion.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"

namespace quenlar::test {

inline constexpr char kPython[] = "/usr/bin/python3";

// Runs a Python script with the file as its argument; its output, or none
// when it failed.
inline std::optional<std::string> Python(const TempDir& dir, const std::string& script, const std::string& file) {
  const std::string path = dir.File("script.py");
  WriteAll(path, script);
  const std::string command = std::string(kPython) + " '" + path + "' '" + file + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

}  // namespace quenlar::test
