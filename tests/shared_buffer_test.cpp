// The host's shared-buffer table without a web engine: tokens, posting, the page's notice on
// close and the upload checks that the engine's own requests cannot reach.
#include "ui/shared_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "ui/page_window.h"
#include "ui_test_support.h"

namespace bw {
namespace {

using json = nlohmann::json;

// A request body from memory, optionally with a Content-Length and a read failure.
class MemoryBody : public SharedBufferBody {
 public:
  explicit MemoryBody(std::vector<uint8_t> data, std::optional<uint64_t> declared = std::nullopt)
      : data_(std::move(data)), declared_(declared) {}
  bool fail = false;
  std::string type = std::string(SHARED_BUFFER_CONTENT_TYPE);
  int* reads = nullptr;  // counts read calls when set

  std::string content_type() override { return type; }
  std::optional<uint64_t> declared_length() override { return declared_; }
  std::optional<size_t> read(uint8_t* dest, size_t max) override {
    if (reads) ++*reads;
    if (fail) return std::nullopt;
    const size_t n = std::min(max, data_.size() - at_);
    std::memcpy(dest, data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::vector<uint8_t> data_;
  std::optional<uint64_t> declared_;
  size_t at_ = 0;
};

struct Delivered {
  PageWindowId to;
  json message;
};

class SharedBufferTableTest : public ::testing::Test {
 protected:
  SharedBufferTable table{[this](PageWindowId id, const std::string& text) {
    if (id == GONE) return false;
    delivered.push_back({id, json::parse(text)});
    return true;
  }};
  std::vector<Delivered> delivered;
  static constexpr PageWindowId PAGE = 3;
  static constexpr PageWindowId GONE = 9;

  SharedBufferAnswer upload(SharedBuffer& b, const char* action, MemoryBody body,
                            PageWindowId from = PAGE, std::string_view method = "POST") {
    const std::string path = std::string(SHARED_BUFFER_PATH) + b.token() + "/" + action;
    return table.accept_upload(method, path, from, body);
  }
};

TEST_F(SharedBufferTableTest, CreatesZeroedBuffersWithDistinctRandomTokens) {
  EXPECT_FALSE(table.create(0));
  EXPECT_FALSE(table.create(SHARED_BUFFER_MAX_BYTES + 1));
  std::set<std::string> tokens;
  for (int i = 0; i < 8; ++i) {
    std::optional<SharedBuffer> b = table.create(100);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 100u);
    EXPECT_EQ(b->bytes().size(), 100u);
    EXPECT_TRUE(std::all_of(b->bytes().begin(), b->bytes().end(), [](uint8_t v) { return !v; }));
    EXPECT_EQ(b->token().size(), 64u);
    EXPECT_EQ(b->token().find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(b->token());
  }
  EXPECT_EQ(tokens.size(), 8u);
}

TEST_F(SharedBufferTableTest, PostsOnceWithTheAdditionalDataAndTellsThePageOnClose) {
  SharedBuffer b = *table.create(16);
  EXPECT_FALSE(table.post(b, PAGE, "[1,")) << "not JSON";
  EXPECT_FALSE(table.post(b, GONE, "{}")) << "the window is gone";
  ASSERT_TRUE(table.post(b, PAGE, R"({"job_id":2,"kind":"gif"})"));
  EXPECT_FALSE(table.post(b, PAGE, "{}"));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].to, PAGE);
  EXPECT_EQ(delivered[0].message,
            json::parse(R"({"type":"shared_buffer","token":")" + b.token() +
                        R"(","size":16,"additional":{"job_id":2,"kind":"gif"}})"));

  // A buffer of another runtime's table is not this table's to post.
  SharedBufferTable other([](PageWindowId, const std::string&) { return true; });
  SharedBuffer foreign = *other.create(4);
  EXPECT_FALSE(table.post(foreign, PAGE, ""));

  const std::string token = b.token();
  SharedBuffer moved = std::move(b);
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(moved.token(), token);
  moved.close();
  moved.close();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].message, json({{"type", "shared_buffer_closed"}, {"token", token}}));

  // Dropping a lent handle closes it too; a buffer the page gave back needs no notice.
  {
    SharedBuffer dropped = *table.create(4);
    ASSERT_TRUE(table.post(dropped, PAGE, ""));
  }
  EXPECT_EQ(delivered.back().message["type"], "shared_buffer_closed");
  SharedBuffer given_back = *table.create(2);
  ASSERT_TRUE(table.post(given_back, PAGE, ""));
  EXPECT_EQ(upload(given_back, "release", MemoryBody({7, 8})).status, 204);
  const size_t before = delivered.size();
  given_back.close();
  EXPECT_EQ(delivered.size(), before);
}

TEST_F(SharedBufferTableTest, UploadsNeedTheExactLengthAndAReadableBody) {
  SharedBuffer b = *table.create(4);
  ASSERT_TRUE(table.post(b, PAGE, ""));
  const std::vector<uint8_t> four{1, 2, 3, 4};
  EXPECT_EQ(upload(b, "write", MemoryBody(four, 5)).status, 400) << "Content-Length disagrees";
  MemoryBody failing(four);
  failing.fail = true;
  EXPECT_EQ(upload(b, "write", std::move(failing)).status, 400);
  EXPECT_EQ(upload(b, "write", MemoryBody(four), PAGE, "PUT").status, 405);
  EXPECT_EQ(upload(b, "write", MemoryBody({})).status, 400);
  MemoryBody form(four);
  form.type = "multipart/form-data";
  EXPECT_EQ(upload(b, "write", std::move(form)).status, 415);
  MemoryBody typed(four);
  typed.type = "Application/Octet-Stream";
  EXPECT_EQ(upload(b, "write", std::move(typed)).status, 204) << "media types ignore case";
  EXPECT_EQ(upload(b, "write", MemoryBody({0, 0, 0, 0})).status, 204);
  EXPECT_TRUE(std::all_of(b.bytes().begin(), b.bytes().end(), [](uint8_t v) { return !v; }));

  EXPECT_EQ(upload(b, "write", MemoryBody(four, 4)).status, 204);
  EXPECT_EQ(std::vector<uint8_t>(b.bytes().begin(), b.bytes().end()), four);
  EXPECT_FALSE(b.released_by_page());

  // A buffer that was never posted takes uploads from no window.
  SharedBuffer unposted = *table.create(4);
  EXPECT_EQ(upload(unposted, "write", MemoryBody(four), 0).status, 404);
  EXPECT_EQ(upload(unposted, "write", MemoryBody(four), PAGE).status, 404);
}

TEST_F(SharedBufferTableTest, RefusedRequestsAreAnsweredWithoutReadingTheirBody) {
  SharedBuffer b = *table.create(4);
  ASSERT_TRUE(table.post(b, PAGE, ""));
  int reads = 0;
  auto body = [&](std::string type = std::string(SHARED_BUFFER_CONTENT_TYPE)) {
    MemoryBody m({1, 2, 3, 4});
    m.type = std::move(type);
    m.reads = &reads;
    return m;
  };
  EXPECT_EQ(upload(b, "write", body(), PAGE + 1).status, 404);
  EXPECT_EQ(upload(b, "write", body(), PAGE, "GET").status, 405);
  EXPECT_EQ(upload(b, "write", body("text/plain")).status, 415);
  EXPECT_EQ(upload(b, "append", body()).status, 404);
  MemoryBody unknown = body();
  EXPECT_EQ(
      table
          .accept_upload("POST", std::string(SHARED_BUFFER_PATH) + std::string(64, '0') + "/write",
                         PAGE, unknown)
          .status,
      404);
  EXPECT_EQ(reads, 0);
}

TEST(SharedBufferHost, APlatformWithoutSharedBuffersGivesNone) {
  PageHost pages(std::make_unique<test::FakePagePlatform>());
  EXPECT_FALSE(create_shared_buffer(pages, 16));
}

}  // namespace
}  // namespace bw
