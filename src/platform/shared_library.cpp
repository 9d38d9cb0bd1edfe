#include "platform/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

std::mutex stand_in_lock;
std::map<std::string, std::string>& stand_ins() {
  static std::map<std::string, std::string> m;
  return m;
}

}  // namespace

void library_stand_in(const std::string& file, const std::string& instead) {
  std::lock_guard<std::mutex> g(stand_in_lock);
  if (instead.empty()) stand_ins().erase(file);
  else stand_ins()[file] = instead;
}

std::string library_opened_for(const std::string& file) {
  std::lock_guard<std::mutex> g(stand_in_lock);
  auto it = stand_ins().find(file);
  return it == stand_ins().end() ? file : it->second;
}

shared_library::shared_library(const std::string& file) : file_(file) {
  // Bound now, not call by call: a library missing a function is refused
  // here, before any of it runs. Local, so its names never stand in for
  // another library's.
  handle_ = dlopen(library_opened_for(file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    why_ = file + " cannot be loaded (" + (e ? e : "not found") + ")";
  }
}

void* shared_library::symbol(const char* name) {
  if (!handle_) return nullptr;
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) why_ = file_ + " has no " + name + " (another version of it is installed)";
  return p;
}
