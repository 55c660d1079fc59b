/*
 * Checks how `make_launch_record` turns the backend program, its paths, a socket, a port and a
 * token into a program, arguments and environment, and how `path_text` turns raw path bytes into
 * UTF-8 text.
 */
#include "shell/backend/launch_record.h"

#include <gtest/gtest.h>

using namespace tw::shell;

// Of the five paths, only `backend_root` becomes an argument; of the rest, only the data folder
// and the custom model list reach the environment, and `model_folder` and `default_model_list`
// appear in neither.
TEST(LaunchRecord, OneArgumentTheVariablesAndTheInheritedSocket) {
  BackendPaths paths{.backend_root = "/opt/tw/resources-app",
                     .default_model_list = "/opt/tw/resources-app/custom_models/models.json",
                     .data_folder = "/home/u/.local/share/app.tokenwarden.desktop/data",
                     .model_folder = "/home/u/.local/share/app.tokenwarden.desktop/custom_models",
                     .custom_model_list =
                         "/home/u/.local/share/app.tokenwarden.desktop/custom_models/models.json"};
  LaunchRecord record =
      make_launch_record("/opt/tw/bin/tokenwarden-server", paths, 7, 41234, "t0k");

  EXPECT_EQ(record.program, "/opt/tw/bin/tokenwarden-server");
  EXPECT_EQ(record.args, std::vector<std::string>{"/opt/tw/resources-app"});
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The environment is compared as an ordered list, so the order of the variables is part of the
  // contract, and the port number 41234 arrives as the text "41234".
  EXPECT_EQ(record.env,
            (Env{{"PORT", "41234"},
                 {"DASHBOARD_DATA_DIR", "/home/u/.local/share/app.tokenwarden.desktop/data"},
                 {"DASHBOARD_CUSTOM_MODELS_FILE",
                  "/home/u/.local/share/app.tokenwarden.desktop/custom_models/models.json"},
                 {"TOKENWARDEN_TOKEN", "t0k"},
                 {"TOKENWARDEN_LISTEN_FD", "3"}}));
  // The record keeps the parent's descriptor 7 while `TOKENWARDEN_LISTEN_FD` names 3, so the two
  // numbers differ by design of the record.
  EXPECT_EQ(record.inherited_socket, 7);
}

TEST(LaunchRecord, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A lone 0xE9 byte is not a valid UTF-8 sequence and becomes U+FFFD (EF BF BD), while the valid
  // two-byte sequence C3 A9 passes through unchanged.
  EXPECT_EQ(path_text("/home/caf\xe9/data"), "/home/caf\xEF\xBF\xBD/data");
  EXPECT_EQ(path_text("/home/caf\xc3\xa9"), "/home/caf\xc3\xa9");
}
