#pragma once
// Runs a shell command for a test fixture; throws with its output when it fails.

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tw::test {

inline std::string run_command(const std::string& command) {
  struct Closer {
    void operator()(FILE* f) const { ::pclose(f); }
  };
  std::unique_ptr<FILE, Closer> pipe(::popen((command + " 2>&1").c_str(), "r"));
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 4096> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
    output.append(buffer.data(), n);
  }
  if (::pclose(pipe.release()) != 0) throw std::runtime_error(command + " failed:\n" + output);
  return output;
}

}  // namespace tw::test
