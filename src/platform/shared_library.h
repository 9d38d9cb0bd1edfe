// Libraries opened when a feature first needs them instead of when the
// program starts. libssh and libzip bring libcrypto and the Kerberos
// libraries with them, and the loader binding all of those before main took
// longer than the rest of the start to the first screen.
//
// A library opened here stays loaded until the program ends: the functions
// looked up in it are kept in tables that live as long.
#pragma once
#include <mutex>
#include <string>

// For tests: an opening of `file` opens `instead` from now on (a name that is
// not installed shows what a machine without the library does); "" undoes it.
void library_stand_in(const std::string& file, const std::string& instead);
// What an opening of `file` opens now: the stand-in or the file itself.
std::string library_opened_for(const std::string& file);

class shared_library {
 public:
  // Opens `file`, a name the dynamic loader finds ("libssh.so.4"), or the
  // stand-in a test named for it. ok() says whether it was found.
  explicit shared_library(const std::string& file);

  bool ok() const { return handle_ != nullptr; }
  // The file asked for, as the user would install it.
  const std::string& file() const { return file_; }
  // Why a load or a look-up failed, naming the library or the function
  // ("" while all is well).
  const std::string& why() const { return why_; }

  // Looks a function up by name into fn; false (and why() names it) when
  // the library is not open or has no such function.
  template <class F>
  bool bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(symbol(name));
    return fn != nullptr;
  }

 private:
  void* symbol(const char* name);

  std::string file_;
  void* handle_ = nullptr;
  std::string why_;
};

// A record `Table` of pointers to the functions an X-list names
// (`#define LIST(X) X(fn_a) X(fn_b)`), and `bind_Table`, which looks every
// one of them up in a library: the two halves library_functions takes.
#define LIBRARY_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define LIBRARY_FUNCTION_BIND(name) &&so.bind(f.name, #name)
#define LIBRARY_FUNCTION_TABLE(Table, LIST) \
  struct Table {                            \
    LIST(LIBRARY_FUNCTION_MEMBER)           \
  };                                        \
  inline bool bind_##Table(shared_library& so, Table& f) { return true LIST(LIBRARY_FUNCTION_BIND); }

// The functions a feature takes from one library, looked up together by the
// first caller of load(): `bind_all` fills a Table (a record of function
// pointers) and says whether every one was found. The table is filled once,
// before the feature's threads use it, and never written again; the first
// library found serves every later load (a test's stand-in that is also
// found included).
template <class Table>
class library_functions {
 public:
  using binder = bool (*)(shared_library&, Table&);
  library_functions(const char* file, binder bind_all) : file_(file), bind_all_(bind_all) {}

  // The table, or null with `why` naming the library or function missing.
  const Table* load(std::string& why) {
    std::lock_guard<std::mutex> g(lock_);
    std::string file = library_opened_for(file_);
    if (file == loaded_from_) return &table_;
    shared_library so(file_);
    Table found{};
    if (!so.ok() || !bind_all_(so, found)) {
      why = so.why();
      return nullptr;
    }
    if (loaded_from_.empty()) {
      table_ = found;
      loaded_from_ = file;
    }
    return &table_;
  }
  // The functions, once a load() has found them.
  const Table* operator->() const { return &table_; }

 private:
  const char* file_;
  binder bind_all_;
  std::mutex lock_;
  Table table_{};
  std::string loaded_from_;  // "" until a load found the library
};
