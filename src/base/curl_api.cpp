#include "base/curl_api.h"

#include "base/system_library.h"

namespace bw {
namespace {

Result<CurlApi> load_curl_api() {
  auto library = SystemLibrary::open(BW_CURL_SONAME);
  if (!library) return Err(library.error());
  CurlApi api;
  SymbolTableLoader load(*library);
#define BW_LOAD(fn) load("curl_" #fn, api.fn);
  BW_CURL_FUNCTIONS(BW_LOAD)
#undef BW_LOAD
  if (auto loaded = load.finish(); !loaded) return Err(loaded.error());
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

}  // namespace

const Result<CurlApi>& curl_api() {
  static const Result<CurlApi> api = load_curl_api();
  return api;
}

}  // namespace bw
