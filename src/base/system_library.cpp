#include "base/system_library.h"

#include <dlfcn.h>

namespace bw {

Result<SystemLibrary> SystemLibrary::open(const char* soname) {
  // Local: the library's symbols never stand in for another's of the same name.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Err("无法加载 " + std::string(soname) + "：" + (why ? why : "未知原因"));
  }
  return SystemLibrary(handle, soname);
}

void* SystemLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

Result<void> SymbolTableLoader::finish() const {
  if (missing_.empty()) return {};
  return Err("无法加载 " + library_.soname() + "：缺少 " + missing_);
}

}  // namespace bw
