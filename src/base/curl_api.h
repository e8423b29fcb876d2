#pragma once
// libcurl, opened by its soname at the first request: only the update check and download, the
// sync and the feedback talk to the network, and the library brings some twenty others with it
// (TLS, Kerberos, LDAP, SSH...), which a program that idles all day then never maps.

#include <curl/curl.h>

#include "base/result.h"

namespace bw {

// The functions the program calls, each as a member named without its "curl_" prefix (curl.h
// makes macros of some of the prefixed names). Options are set through curl_set alone.
// clang-format off
#define BW_CURL_FUNCTIONS(X)                                                               \
  X(global_init) X(easy_init) X(easy_getinfo) X(easy_cleanup) X(multi_init)                 \
  X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll) X(multi_info_read) \
  X(multi_cleanup) X(slist_append) X(slist_free_all)
// clang-format on

// Whether the program may set `option` on a transfer: a number, a size, a function of its own or
// a block of memory, and of the texts and objects, only those that name no file for curl to
// write. The cookie jar, the alt-svc and HSTS caches, a FILE* for curl's errors, a header or a
// body, a known-hosts file and the like are none of them: setting one does not compile.
constexpr bool curl_option_permitted(CURLoption option) {
  const int code = option;
  if (code < CURLOPTTYPE_OBJECTPOINT || code >= CURLOPTTYPE_FUNCTIONPOINT) return true;
  switch (option) {
    case CURLOPT_URL:
    case CURLOPT_PROTOCOLS_STR:
    case CURLOPT_CAINFO:  // read
    case CURLOPT_USERAGENT:
    case CURLOPT_HTTPHEADER:
    case CURLOPT_NOPROXY:
    case CURLOPT_POSTFIELDS:
    case CURLOPT_CUSTOMREQUEST:
    // Handed to the program's own functions, which are set beside them.
    case CURLOPT_WRITEDATA:
    case CURLOPT_HEADERDATA:
    case CURLOPT_OPENSOCKETDATA:
      return true;
    default:
      return false;
  }
}

struct CurlApi {
#define BW_DECLARE(fn) decltype(&::curl_##fn) fn = nullptr;
  BW_CURL_FUNCTIONS(BW_DECLARE)
#undef BW_DECLARE

 private:
  decltype(&::curl_easy_setopt) easy_setopt_ = nullptr;
  friend Result<CurlApi> load_curl_api();
  template <CURLoption OPTION, class Value>
  friend CURLcode curl_set(const CurlApi& api, CURL* c, Value value);
};

// curl_easy_setopt for a permitted option (curl_option_permitted).
template <CURLoption OPTION, class Value>
CURLcode curl_set(const CurlApi& api, CURL* c, Value value) {
  static_assert(curl_option_permitted(OPTION),
                "an option that may have curl write a file is not set by the program");
  return api.easy_setopt_(c, OPTION, value);
}

// Frees curl's handles and header lists through the loaded library, for a unique_ptr.
struct CurlDeleter {
  const CurlApi* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
// CURLM is a void too, like CURL.
struct CurlMultiDeleter {
  const CurlApi* api;
  void operator()(CURLM* m) const { api->multi_cleanup(m); }
};

// The library, its global set-up done, loaded by whichever thread asks first; the loader's text
// when it cannot be opened or lacks a function.
const Result<CurlApi>& curl_api();

// Runs the transfer of `c` to its end, as curl_easy_perform does (curl's result), with none of
// its descriptors inheritable by a program started meanwhile: its connections are opened
// close-on-exec, and the socket pairs libcurl 7.88 makes without it (a wake-up pair per multi
// handle, one per name resolution) get it right after the call that made them. Sets
// CURLOPT_OPENSOCKETFUNCTION on `c`.
CURLcode curl_perform(const CurlApi& api, CURL* c);

}  // namespace bw
