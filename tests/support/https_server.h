#pragma once
// The local HTTPS server of the service tests (https_test_server.py) with a certificate for
// 127.0.0.1 made for the run; clients trust it through set_http_ca_file_for_tests.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace bw::test {

// A certificate for 127.0.0.1 made for this run, and a server that uses it: the HTTP client
// tests' server, or another script of tests/support that takes the same arguments.
class HttpsServer {
 public:
  // `extra`: more arguments of the server, such as {"--root", folder} (see the script).
  explicit HttpsServer(const std::string& san, std::vector<std::string> extra = {},
                       const std::string& script = "https_test_server.py")
      : script_(script) {
    char tmpl[] = "/tmp/bw-http-XXXXXX";
    dir_ = mkdtemp(tmpl);
    cert_ = (dir_ / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    auto r = run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                          "/CN=brindlewick-test", "-addext", "subjectAltName=" + san, "-keyout",
                          key_, "-out", cert_});
    if (r.exit_code != 0) return;
    std::vector<std::string> args{cert_, key_};
    args.insert(args.end(), extra.begin(), extra.end());
    start(args);
  }
  HttpsServer() { start({"--plain"}); }
  ~HttpsServer() {
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return port_ > 0; }
  // Everything the server printed: the port, then one line per request to a "/log" path (with
  // --root: per request).
  std::string output() { return server_ ? server_->poll_out() : std::string(); }
  // With --root: the paths asked for so far, in order.
  std::vector<std::string> request_paths() {
    std::vector<std::string> paths;
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("{")) paths.push_back(nlohmann::json::parse(line).at("path"));
    }
    return paths;
  }
  const std::string& cert() const { return cert_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void start(std::vector<std::string> args) {
    // Debian's interpreter directly: a version manager's shim on PATH is slow to start. -B: a
    // script importing another of tests/support leaves no bytecode in the source tree.
    args.insert(args.begin(), std::string(BW_TEST_DIR) + "/support/" + script_);
    args.insert(args.begin(), {"/usr/bin/python3", "-B"});
    server_ = std::make_unique<Child>(args, std::map<std::string, std::optional<std::string>>{});
    if (!server_->wait_for_output("\n", WAIT_LIMIT)) return;
    port_ = std::atoi(server_->poll_out().c_str());
  }
  std::string script_ = "https_test_server.py";
  std::filesystem::path dir_;
  std::string cert_, key_;
  std::unique_ptr<Child> server_;
  int port_ = 0;
};

}  // namespace bw::test
