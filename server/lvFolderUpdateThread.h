#pragma once
// Brings one local folder into line with one file area of the library server, in the
// background: asks the server for the area's files that match a pattern, optionally deletes
// the local files (matching the same pattern) that the server no longer lists, and downloads
// every listed file that is missing locally or whose size differs, one a second. The thread
// runs once, then ends and frees itself; nothing waits for it.
#include <cstdint>
#include <memory>
#include <string>

#include "server/lvComms.h"

class TFolderUpdateThread {
 public:
  // Stores the arguments, makes the thread's own client and starts the run before returning.
  // aDone, when given, is called on the thread as the very last thing it does. Raises when the
  // system cannot start a thread.
  static void Create(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& aLocalFolder,
                     const std::string& aSpec, bool aSync, bool aAlways, TFolderUpdateDone aDone = {});

  TFolderUpdateThread(const TFolderUpdateThread&) = delete;
  TFolderUpdateThread& operator=(const TFolderUpdateThread&) = delete;

 private:
  TFolderUpdateThread(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& aLocalFolder,
                      const std::string& aSpec, bool aSync, bool aAlways, TFolderUpdateDone aDone);
  // The run; every error ends it quietly, and an error with one file skips that file only.
  void Execute() noexcept;
  void Run();

  std::unique_ptr<TLVcomms> zComms;  // a client of its own, so no request waits for another's lock
  std::string zIP;
  uint16_t zPort;
  char zSFT;
  std::string zLF;  // the local folder, without a trailing separator
  std::string zSpec;
  bool zSync;
  bool zForce;
  TFolderUpdateDone zDone;
};
