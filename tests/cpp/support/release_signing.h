#pragma once
// Key pairs and signatures made by the real minisign, as a release maker would.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/command.h"

namespace tw::test {

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string base64_of_file(const std::filesystem::path& file) {
  return run_command("base64 -w0 '" + file.string() + "'");
}

class SigningKey {
 public:
  // A new password-less key pair in `folder`, named `name`.
  SigningKey(const std::filesystem::path& folder, const std::string& name)
      : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
    run_command("minisign -G -W -f -p '" + public_file_.string() + "' -s '" +
                secret_file_.string() + "'");
  }

  // Base64 of the public key file: the form the configuration carries.
  std::string public_key() const { return base64_of_file(public_file_); }

  // Base64 of the .minisig file, prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    const std::filesystem::path signature = file.string() + ".minisig";
    run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_file_.string() +
                "' -m '" + file.string() + "' -x '" + signature.string() + "' -t '" +
                trusted_comment + "'");
    return base64_of_file(signature);
  }

 private:
  std::filesystem::path public_file_, secret_file_;
};

}  // namespace tw::test
