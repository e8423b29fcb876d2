#pragma once
// libcurl, opened by its soname at the first request: only the update check and download, the
// sync and the feedback talk to the network, and the library brings some twenty others with it
// (TLS, Kerberos, LDAP, SSH...), which a program that idles all day then never maps.

#include <curl/curl.h>

#include "base/result.h"

namespace bw {

// The functions the program calls, each as a member named without its "curl_" prefix (curl.h
// makes macros of some of the prefixed names).
// clang-format off
#define BW_CURL_FUNCTIONS(X)                                                               \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_cleanup) X(multi_init)   \
  X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll) X(multi_info_read) \
  X(multi_cleanup) X(slist_append) X(slist_free_all)
// clang-format on

struct CurlApi {
#define BW_DECLARE(fn) decltype(&::curl_##fn) fn = nullptr;
  BW_CURL_FUNCTIONS(BW_DECLARE)
#undef BW_DECLARE
};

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
