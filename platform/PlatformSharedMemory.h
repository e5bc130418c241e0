#pragma once
// A named block of shared memory that lives exactly as long as its creator holds it, found by
// name from any process (and, on Windows, from any session). Failing calls return false or
// nothing and leave the OS's last error set for the caller to report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class TSharedBlock {
 public:
  TSharedBlock();
  TSharedBlock(TSharedBlock&&) noexcept;
  TSharedBlock& operator=(TSharedBlock&&) noexcept;
  ~TSharedBlock();

  // Creates the block, backed by the paging file or, when backingFile is given, by that file
  // (made anew and removed when the block goes). Any account may open it.
  // On failure: nothing, and failedCall names the call ("CreateFile", "CreateFileMapping").
  static std::optional<TSharedBlock> Create(const std::string& name, size_t size, const std::string& backingFile,
                                            std::string& failedCall);

  enum class TOpenResult { Opened, NotFound, Failed };
  // Opens an existing block for reading and writing. NotFound when no live creator holds one.
  static TOpenResult Open(const std::string& name, size_t size, TSharedBlock& block);

  bool IsOpen() const;
  size_t Size() const;
  void Close();

  // Maps the whole block; nullptr on failure (a block smaller than expected fails too).
  void* MapView(bool write);
  void UnmapView(void* view);

  struct TState;  // the back-end's handles
  TState& State() { return *zState; }

 private:
  std::unique_ptr<TState> zState;
};

}  // namespace platform
