// UNIXDynamicLib: the base of the bindings to system libraries that are opened at run time,
// so that a missing library or function fails only the inspectors that need it. A binding
// names its open mode, candidate paths and symbols; the base opens the first candidate that
// exists (the running program itself when there are none), resolves every symbol at once and
// hands the addresses out by their position in the binding's symbol list.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class LibraryErrorKind : std::int32_t { None = 0, Open = 1, Symbol = 2, Close = 3 };

class UNIXDynamicLib {
 public:
  // A failure family of its own: the bindings turn it into their inspector errors.
  struct Error {};
  struct LibOperationFailed : Error {};
  struct OpenError : LibOperationFailed {};
  struct SymError : LibOperationFailed {
    explicit SymError(std::string symbol) : name(std::move(symbol)) {}
    std::string name;
  };
  struct CloseError : LibOperationFailed {};
  struct SymNotFound : Error {};
  struct Uninitialized : Error {};
  struct Invalid : Error {};

  struct SymbolSpec {
    std::string name;
    std::int32_t optional = 0;  // non-zero: a missing symbol leaves a null entry
  };

  // Close mode that turns a refused dlclose into CloseError.
  static constexpr std::int32_t kRaiseCloseError = 1;

  UNIXDynamicLib() = default;
  UNIXDynamicLib(const UNIXDynamicLib&) = delete;
  UNIXDynamicLib& operator=(const UNIXDynamicLib&) = delete;
  virtual ~UNIXDynamicLib();

  // Opens the library and resolves its symbols unless it is loaded already; all or nothing.
  // OpenError or SymError leave the object closed, so the next Load starts afresh.
  void Load();
  // The address at `index`: Uninitialized, Invalid or SymNotFound when there is none.
  void* SymbolAt(std::int32_t index) const;
  // The address at `index` as a function of the known C signature `Function`.
  template <typename Function>
  Function SymbolAs(std::int32_t index) const {
    return reinterpret_cast<Function>(SymbolAt(index));
  }
  // True when the entry at `index` is not null: Uninitialized or Invalid as for SymbolAt.
  bool HasSymbol(std::int32_t index) const;
  // Back to closed; a refused dlclose is recorded, and raised under kRaiseCloseError.
  void Close(std::int32_t mode = 0);

  // Appends a symbol specification; the binding calls it from AddSymbols, in table order.
  UNIXDynamicLib& AddSymbol(const char* name, std::int32_t optional = 0);

  bool IsLoaded() const { return handle_ != nullptr; }
  LibraryErrorKind LastErrorKind() const { return errorKind_; }
  const std::string& LastErrorText() const { return errorText_; }

 protected:
  // The binding's answers, asked only by Load.
  virtual int OpenFlags() const = 0;
  virtual void AddLibraryPaths(std::vector<std::string>& paths) const = 0;
  virtual void AddSymbols() = 0;

  // The process-wide object of a binding, as made (closed until its first load); destroyed,
  // and its library closed, at process exit.
  template <typename Binding>
  static Binding& ProcessBinding() {
    static Binding binding;
    return binding;
  }

  // The process-wide binding of type `Binding`, loaded: made on first use, loaded again on
  // every call until that succeeds, with the loader's failures replaced by the binding's own.
  template <typename Binding, typename OpenFailure, typename SymFailure>
  static Binding& LoadedInstance() {
    Binding& binding = ProcessBinding<Binding>();
    static std::mutex loading;
    std::lock_guard lock(loading);
    try {
      binding.Load();
    } catch (const OpenError&) {
      throw OpenFailure();
    } catch (const SymError&) {
      throw SymFailure();
    }
    return binding;
  }

 private:
  void* Open();
  std::vector<void*> ResolveSymbols(void* handle);
  void ClearError();
  void RecordError(LibraryErrorKind kind);

  void* handle_ = nullptr;
  std::vector<void*> symbols_;
  LibraryErrorKind errorKind_ = LibraryErrorKind::None;
  std::string errorText_;
  std::vector<SymbolSpec> specs_;  // filled by AddSymbols only while symbols are resolved
};
