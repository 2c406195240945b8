// Libraries loaded when an action first needs them (dlopen) rather than at
// start: until then neither they nor what they depend on are mapped into the
// program. A table of a library's functions takes each function's type from
// the library's own header, so a call through the table is checked as a
// direct call would be:
//
//   #define CURL_FUNCTIONS(X) X(curl_easy_init) X(curl_easy_cleanup)
//   struct CurlApi {
//     CURL_FUNCTIONS(QUORIX_LIBRARY_FUNCTION)
//     Status bind(const SharedLibrary& lib) { return lib.bind_all({CURL_FUNCTIONS(QUORIX_BIND_FUNCTION)}); }
//   };
//   LazyLibrary<CurlApi> curl("libcurl.so.4");
//   auto api = curl.get();  // loads at the first call
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/result.h"

namespace quorix {

class SharedLibrary {
 public:
  // Opens `soname`, the name the program's package depends on
  // ("libcurl.so.4"), with all of its symbols bound now.
  static Result<SharedLibrary> open(const std::string& soname) {
    dlerror();
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Error{soname + " could not be loaded: " + last_error()};
    return SharedLibrary(soname, handle);
  }

  SharedLibrary(SharedLibrary&& o) noexcept
      : soname_(std::move(o.soname_)), handle_(std::exchange(o.handle_, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  ~SharedLibrary() {
    if (handle_) dlclose(handle_);
  }

  // A function's name and the table member that receives it.
  struct Binding {
    const char* name;
    void** slot;
  };

  // Binds each function of `bindings`; the error names the first one the
  // library lacks.
  Status bind_all(std::initializer_list<Binding> bindings) const {
    for (const Binding& b : bindings) {
      dlerror();
      void* symbol = dlsym(handle_, b.name);
      if (!symbol) return Error{soname_ + " has no function " + b.name + ": " + last_error()};
      // As dlsym's own documentation assigns a function pointer.
      *b.slot = symbol;
    }
    return Status{};
  }

  // Keeps the library loaded for the rest of the run: libraries that set
  // themselves up once per process are not safe to unload and load again.
  void keep() { handle_ = nullptr; }

 private:
  SharedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}

  static std::string last_error() {
    const char* e = dlerror();
    return e ? e : "unknown error";
  }

  std::string soname_;
  void* handle_ = nullptr;
};

// A member of a table: a pointer typed as the header declares the function.
#define QUORIX_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
// One entry of SharedLibrary::bind_all's list for a member of the table.
#define QUORIX_BIND_FUNCTION(name) ::quorix::SharedLibrary::Binding{#name, reinterpret_cast<void**>(&this->name)},

// The table `Api` of one library, loaded at the first `get` that succeeds and
// kept from then on. A failed load is not remembered: the next action that
// needs the library tries again.
template <class Api>
class LazyLibrary {
 public:
  explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}

  Result<const Api*> get() {
    std::lock_guard<std::mutex> g(mu_);
    if (api_) return static_cast<const Api*>(api_.get());
    auto library = SharedLibrary::open(soname_);
    if (!library) return Error{library.error()};
    auto api = std::make_unique<Api>();
    if (Status bound = api->bind(library.value()); !bound.ok()) return Error{bound.error()};
    library.value().keep();
    api_ = std::move(api);
    return static_cast<const Api*>(api_.get());
  }

  const std::string& soname() const { return soname_; }

 private:
  std::string soname_;
  std::mutex mu_;
  std::unique_ptr<Api> api_;
};

}  // namespace quorix
