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
  // A live block of that name is never shared: "CreateFileMapping" fails with the error that
  // AlreadyExists recognises. On Linux a process that systemd started with a folder of its own
  // (RUNTIME_DIRECTORY) keeps the block there.
  static std::optional<TSharedBlock> Create(const std::string& name, size_t size, const std::string& backingFile,
                                            std::string& failedCall);

  static bool AlreadyExists(uint32_t osError);

  enum class TOpenResult { Opened, NotFound, Failed };
  // Opens an existing block for reading and writing. NotFound when no live creator holds one.
  // On Linux the folder systemd keeps for a service of the block's name is looked in first,
  // and what others may have planted in the shared folder is never followed blindly: Failed,
  // with a note, for an entry that is no block.
  static TOpenResult Open(const std::string& name, size_t size, TSharedBlock& block);

  bool IsOpen() const;
  size_t Size() const;
  void Close();

  // Maps the whole block; nullptr on failure (a block smaller than expected fails too).
  void* MapView(bool write);
  void UnmapView(void* view);

  // An account as the security report names it: its kind in the Windows numbering of account
  // kinds (1 user, 2 group, 3 domain, 4 alias, 5 well-known group …), its name and its domain.
  struct TAccount {
    uint32_t Kind = 0;
    std::string Name;
    std::string Domain;
  };
  // The owner and the group of the block, named by the accounts of machine (empty: this one).
  // Windows: the mapping's security information, looked up with the machine's accounts;
  // Linux: the file's owner (a user) and group, the domain being the host's name.
  // On failure: false, and failedCall names the call ("LoadLibrary", "GetSecurityInfoProc",
  // "LookupAccountSid").
  bool OwnerAndGroup(const std::string& machine, TAccount& owner, TAccount& group, std::string& failedCall);

  struct TState;  // the back-end's handles
  TState& State() { return *zState; }

 private:
  std::unique_ptr<TState> zState;
};

}  // namespace platform
