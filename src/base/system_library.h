#pragma once
// A library of the system opened by its soname only when its work is first asked for: the media
// encoders and the keyring client stay unmapped in a program that runs for days without an
// export or a keyring. A library, once opened, stays for the process's life.

#include <string>

#include "base/result.h"

namespace bw {

// The name of a function asked of a library: written in the source, so that it lies in the
// object's data where the objects check reads it. A name built at run time, or kept in a local
// array, does not compile.
struct LookupName {
  consteval LookupName(const char* name) : text(name) {}  // NOLINT: implicit from a literal
  const char* text;
};

class SystemLibrary {
 public:
  // Opens `soname` (such as "libgif.so.7") from the system's library path; the loader's text for
  // why it cannot be opened.
  static Result<SystemLibrary> open(const char* soname);

  // Sets `fn` to the library's function `name`; false when the library has none.
  template <class Fn>
  bool resolve(LookupName name, Fn*& fn) const {
    fn = reinterpret_cast<Fn*>(symbol(name.text));
    return fn != nullptr;
  }

  const std::string& soname() const { return soname_; }

 private:
  SystemLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string soname_;
};

// Resolves every function of a table, collecting the names a library lacks: "无法加载 {soname}：
// 缺少 {name}, {name}".
class SymbolTableLoader {
 public:
  explicit SymbolTableLoader(const SystemLibrary& library) : library_(library) {}
  template <class Fn>
  void operator()(LookupName name, Fn*& fn) {
    if (!library_.resolve(name, fn)) {
      missing_ += (missing_.empty() ? "" : ", ") + std::string(name.text);
    }
  }
  Result<void> finish() const;

 private:
  const SystemLibrary& library_;
  std::string missing_;
};

}  // namespace bw
