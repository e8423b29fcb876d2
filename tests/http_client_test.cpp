#include "base/http_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/https_server.h"
#include "support/processes.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

TEST(HttpUrl, SplitsAsTheTableSays) {
  struct Case {
    const char* url;
    bool ok;
    HttpUrl want;     // when ok
    const char* err;  // when not
  };
  const Case cases[] = {
      {"https://host", true, {true, "host", 443, "/"}, ""},
      {"http://host:8080/a/b?c=d#e", true, {false, "host", 8080, "/a/b?c=d#e"}, ""},
      {"http://host:+80/", true, {false, "host", 80, "/"}, ""},
      {"https://host:0/", true, {true, "host", 0, "/"}, ""},
      {"https://host:00443/x", true, {true, "host", 443, "/x"}, ""},
      {"https://[::1]:8443/", true, {true, "[::1]", 8443, "/"}, ""},
      {"https://:1/", true, {true, "", 1, "/"}, ""},
      {"https://user@host/p", true, {true, "user@host", 443, "/p"}, ""},
      {"https://h/a:b", true, {true, "h", 443, "/a:b"}, ""},
      {"HTTPS://host/x", false, {}, "不支持的 URL 协议: HTTPS://host/x"},
      {"ftp://host/", false, {}, "不支持的 URL 协议: ftp://host/"},
      {"https:/host", false, {}, "不支持的 URL 协议: https:/host"},
      {"http://host:/x", false, {}, "无效端口: "},
      {"http://host:65536/", false, {}, "无效端口: 65536"},
      {"http://host:-1/", false, {}, "无效端口: -1"},
      {"http://host:+/", false, {}, "无效端口: +"},
      {"http://host:8a/", false, {}, "无效端口: 8a"},
      {"http://host:99999999999999999999/", false, {}, "无效端口: 99999999999999999999"},
      {"https://[::1]/", false, {}, "无效端口: 1]"},
  };
  for (const auto& c : cases) {
    auto r = parse_http_url(c.url);
    ASSERT_EQ(r.ok(), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.url;
    } else {
      EXPECT_EQ(r.error(), c.err) << c.url;
    }
  }
}

TEST(HttpUrl, LoopbackHosts) {
  for (const char* h : {"127.0.0.1", "127.1.2.3", "[::1]"}) EXPECT_TRUE(is_loopback_host(h)) << h;
  for (const char* h : {"localhost", "128.0.0.1", "::1", "[::2]", "", "example.org", "0.0.0.0"}) {
    EXPECT_FALSE(is_loopback_host(h)) << h;
  }
}

TEST(HttpRequest, RefusesUnsafeTargetsBeforeConnecting) {
  struct Case {
    const char* method;
    const char* url;
  };
  for (const Case& c : std::initializer_list<Case>{{"GET", "http://example.org/"},
                                                   {"GET", "http://localhost:1/"},
                                                   {"GET", "https://user@127.0.0.1:1/"},
                                                   {"GET", "https://127.0.0.1:1/a b"},
                                                   {"GET", "https://127.0.0.1:1/a\r\nX: y"},
                                                   {"GET", "https:///"},
                                                   {"GE T", "https://127.0.0.1:1/"},
                                                   {"", "https://127.0.0.1:1/"}}) {
    auto r = http_request(c.method, c.url, std::nullopt);
    EXPECT_FALSE(r.ok()) << c.url;
  }
  auto scheme = http_request("GET", "HTTPS://127.0.0.1/", std::nullopt);
  ASSERT_FALSE(scheme.ok());
  EXPECT_EQ(scheme.error(), "不支持的 URL 协议: HTTPS://127.0.0.1/");
  auto closed = http_request("GET", "https://127.0.0.1:1/", std::nullopt);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "网络请求发送或接收失败");
}

class HttpRequestTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::HttpsServer("IP:127.0.0.1");
    ASSERT_TRUE(server_->ready());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { set_http_ca_file_for_tests(server_->cert()); }
  void TearDown() override { set_http_ca_file_for_tests(""); }
  static std::string url(const std::string& path) { return server_->url("https", path); }
  static test::HttpsServer* server_;
};
test::HttpsServer* HttpRequestTls::server_ = nullptr;

TEST_F(HttpRequestTls, GetSendsTheUserAgentAndNoJsonHeaders) {
  auto r = http_request("GET", url("/echo?x=1#frag"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  auto echo = nlohmann::json::parse(r->body);
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["path"], "/echo?x=1");
  const auto& h = echo["headers"];
  EXPECT_EQ(h["user-agent"], nlohmann::json::array({"Brindlewick-Windows/0.1"}));
  EXPECT_FALSE(h.contains("content-type"));
  EXPECT_FALSE(h.contains("accept"));
}

TEST_F(HttpRequestTls, BodyGoesOutAsJsonEvenWhenEmpty) {
  for (std::string body : {std::string("{\"a\":\"中文\"}"), std::string()}) {
    auto r = http_request("POST", url("/echo"), body);
    ASSERT_TRUE(r.ok()) << r.error();
    auto echo = nlohmann::json::parse(r->body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], body);
    const auto& h = echo["headers"];
    EXPECT_EQ(h["content-type"], nlohmann::json::array({"application/json"}));
    EXPECT_EQ(h["accept"], nlohmann::json::array({"application/json"}));
    EXPECT_EQ(h["content-length"], nlohmann::json::array({std::to_string(body.size())}));
    EXPECT_FALSE(h.contains("expect"));
  }
  auto del = http_request("DELETE", url("/echo"), std::nullopt);
  ASSERT_TRUE(del.ok()) << del.error();
  auto del_echo = nlohmann::json::parse(del->body);
  EXPECT_EQ(del_echo["method"], "DELETE");
  EXPECT_FALSE(del_echo["headers"].contains("content-type"));
  EXPECT_FALSE(del_echo["headers"].contains("accept"));
  auto put = http_request("PUT", url("/echo"), std::string("{}"));
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(nlohmann::json::parse(put->body)["method"], "PUT");
}

TEST_F(HttpRequestTls, ErrorStatusesAreResponsesWithTheirBodies) {
  auto nf = http_request("GET", url("/status/404"), std::nullopt);
  ASSERT_TRUE(nf.ok()) << nf.error();
  EXPECT_EQ(nf->status, 404);
  EXPECT_EQ(nf->body, "没有这一页");
  auto boom = http_request("GET", url("/status/500"), std::nullopt);
  ASSERT_TRUE(boom.ok());
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, "boom");
  auto moved = http_request("GET", url("/redirect"), std::nullopt);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->status, 302);  // never followed
  EXPECT_EQ(moved->body, "moved");
}

TEST_F(HttpRequestTls, InvalidUtf8IsRepaired) {
  auto r = http_request("GET", url("/bad-utf8"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body,
            "ok\xEF\xBF\xBD\xEF\xBF\xBD"
            "end");
}

TEST_F(HttpRequestTls, CutOffOrOversizedBodiesAreErrors) {
  for (const char* path : {"/cut", "/chunked-cut"}) {
    auto r = http_request("GET", url(path), std::nullopt);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "网络响应不完整") << path;
  }
  auto big = http_request("GET", url("/big"), std::nullopt);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "网络响应超过 16 MiB 上限");
}

TEST_F(HttpRequestTls, AnAnswerThatTricklesForEverEndsAtTheTotalTimeOut) {
  // Two bytes a second pass the low-speed limit; the total time-out still ends the exchange.
  set_http_total_timeout_for_tests(std::chrono::milliseconds(3000));
  const auto start = std::chrono::steady_clock::now();
  auto r = http_request("POST", url("/trickle"), std::string("{}"));
  const auto took = std::chrono::steady_clock::now() - start;
  set_http_total_timeout_for_tests(std::chrono::milliseconds(0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "网络响应不完整");
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::seconds(15)) << "ended by the total time-out, not the stall check";
}

// A program started while an exchange runs (as the web engine starts its processes) inherits none
// of the sockets the exchange made: neither its connection nor the pair curl makes for itself.
TEST_F(HttpRequestTls, AProgramStartedMeanwhileInheritsNoneOfTheExchangesSockets) {
  const std::string base = url("");
  const int port = std::stoi(base.substr(base.rfind(':') + 1));
  const std::set<std::string> before =
      test::socket_and_pipe_ends(test::descriptor_targets(getpid()));
  set_http_total_timeout_for_tests(std::chrono::milliseconds(5000));
  std::thread exchange([&] { (void)http_request("POST", url("/trickle"), std::string("{}")); });
  std::set<std::string> made;
  const bool connected = test::wait_until(
      [&] {
        made.clear();
        for (const std::string& end :
             test::socket_and_pipe_ends(test::descriptor_targets(getpid()))) {
          if (!before.count(end)) made.insert(end);
        }
        for (const std::string& end : test::tcp_connections_to(getpid(), port)) {
          if (made.count(end)) return true;
        }
        return false;
      },
      4000);
  std::set<std::string> inherited;
  if (connected) {
    std::vector<char*> argv{const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    pid_t child = -1;
    // Without file actions: the child keeps every descriptor that is not close-on-exec.
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    inherited = test::socket_and_pipe_ends(test::descriptor_targets(child, 3));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  exchange.join();
  set_http_total_timeout_for_tests(std::chrono::milliseconds(0));
  ASSERT_TRUE(connected) << "the exchange never connected";
  for (const std::string& end : made) EXPECT_EQ(inherited.count(end), 0u) << end;
}

TEST_F(HttpRequestTls, UntrustedCertificateFails) {
  set_http_ca_file_for_tests("");  // the system store does not know the test certificate
  auto r = http_request("GET", url("/echo"), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "网络请求发送或接收失败");
}

TEST(HttpRequestHosts, CertificateForAnotherHostFails) {
  test::HttpsServer other("DNS:elsewhere.invalid");
  ASSERT_TRUE(other.ready());
  set_http_ca_file_for_tests(other.cert());
  auto r = http_request("GET", other.url("https", "/echo"), std::nullopt);
  set_http_ca_file_for_tests("");
  EXPECT_FALSE(r.ok());
}

TEST(HttpRequestHosts, PlainHttpOnlyToLoopback) {
  test::HttpsServer plain;
  ASSERT_TRUE(plain.ready());
  auto r = http_request("GET", plain.url("http", "/echo"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace bw
