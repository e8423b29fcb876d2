#include "base/curl_api.h"

#include <sys/socket.h>

#include <memory>
#include <vector>

#include "base/descriptors.h"
#include "base/system_library.h"

namespace bw {

Result<CurlApi> load_curl_api() {
  auto library = SystemLibrary::open(BW_CURL_SONAME);
  if (!library) return Err(library.error());
  CurlApi api;
  SymbolTableLoader load(*library);
#define BW_LOAD(fn) load("curl_" #fn, api.fn);
  BW_CURL_FUNCTIONS(BW_LOAD)
#undef BW_LOAD
  load("curl_easy_setopt", api.easy_setopt_);
  if (auto loaded = load.finish(); !loaded) return Err(loaded.error());
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

namespace {

curl_socket_t open_close_on_exec_socket(void* opened, curlsocktype, curl_sockaddr* address) {
  *static_cast<bool*>(opened) = true;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

const Result<CurlApi>& curl_api() {
  static const Result<CurlApi> api = load_curl_api();
  return api;
}

CURLcode curl_perform(const CurlApi& api, CURL* c) {
  bool opened = false;
  if (curl_set<CURLOPT_OPENSOCKETFUNCTION>(api, c, open_close_on_exec_socket) != CURLE_OK ||
      curl_set<CURLOPT_OPENSOCKETDATA>(api, c, &opened) != CURLE_OK) {
    return CURLE_FAILED_INIT;
  }
  const std::vector<int> before = inheritable_sockets();
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(api.multi_init(), CurlMultiDeleter{&api});
  close_new_sockets_on_exec(before);
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLM* m = multi.get();
  if (api.multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_RECV_ERROR;
  int running = 1;
  while (running > 0) {
    // A name is resolved before the first connection opens, on a thread with a pair of its own.
    const bool resolving = !opened;
    if (api.multi_perform(m, &running) != CURLM_OK) break;
    if (resolving) close_new_sockets_on_exec(before);
    if (running > 0 && api.multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  int left = 0;
  while (CURLMsg* message = api.multi_info_read(m, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == c) result = message->data.result;
  }
  api.multi_remove_handle(m, c);
  return result;
}

}  // namespace bw
