#pragma once
// Shared by the benchmark programs: the list of files to work on and a
// clock, so every program measures the same way.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace quenlar::bench {

inline std::vector<std::string> ReadFileList(const char* listPath) {
  std::vector<std::string> files;
  std::ifstream in(listPath);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Microseconds() const {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// One line that compare.sh reads: total microseconds, files, failures.
inline void Report(const char* what, double micros, std::size_t files, std::size_t failures) {
  std::printf("%s total_us=%.0f files=%zu failures=%zu per_file_us=%.2f\n", what, micros, files, failures,
              files ? micros / static_cast<double>(files) : 0.0);
}

}  // namespace quenlar::bench
