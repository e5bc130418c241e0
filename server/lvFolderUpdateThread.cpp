#include "server/lvFolderUpdateThread.h"

#include <chrono>
#include <thread>

#include "common/lcFolderInfo.h"
#include "common/lcStrings.h"
#include "platform/PlatformFiles.h"

namespace {

// The folder without trailing separators, unless they are all it is or it is a drive's root.
std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder;
}

}  // namespace

void TFolderUpdateThread::Create(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& aLocalFolder,
                                 const std::string& aSpec, bool aSync, bool aAlways, TFolderUpdateDone aDone) {
  // The object owns itself from here: the run deletes it as it ends.
  auto* thread = new TFolderUpdateThread(aIP, aPort, aSFT, aLocalFolder, aSpec, aSync, aAlways, std::move(aDone));
  try {
    std::thread([thread] { thread->Execute(); }).detach();
  } catch (...) {
    delete thread;
    throw;
  }
}

TFolderUpdateThread::TFolderUpdateThread(const std::string& aIP, uint16_t aPort, char aSFT,
                                         const std::string& aLocalFolder, const std::string& aSpec, bool aSync,
                                         bool aAlways, TFolderUpdateDone aDone)
    : zComms(std::make_unique<TLVcomms>()),
      zIP(aIP),
      zPort(aPort),
      zSFT(aSFT),
      zLF(WithoutTrailingSeparator(aLocalFolder)),
      zSpec(aSpec),
      zSync(aSync),
      zForce(aAlways),
      zDone(std::move(aDone)) {}

void TFolderUpdateThread::Execute() noexcept {
  try {
    Run();
  } catch (...) {
    // Nothing is logged and nothing reaches another thread.
  }
  TFolderUpdateDone done = std::move(zDone);
  delete this;
  if (done) {
    try {
      done();
    } catch (...) {
    }
  }
}

void TFolderUpdateThread::Run() {
  TFolderInfo local, server;
  TXMLDocument answer = XMLnewDoc("root");
  // The local side is scanned with the pattern the server is sent, so a file outside it is
  // neither compared nor deleted.
  local.SetFileSpec(Trim(zSpec).empty() ? "*.*" : zSpec);
  local.SetFolder(zLF);
  bool listed = zComms->xxXMLreq(LVrequestURL(zIP, zPort, "filelist", {{"sft", std::string(1, zSFT)}, {"spec", zSpec}}),
                                 answer);
  server.ReadFromXMLnode(XMLroot(answer));

  // A failed request or an empty answer deletes nothing: it cannot tell an empty area from a
  // server that did not say.
  if (zSync && listed && server.FileCount() > 0) {
    for (int32_t i = 0; i < local.FileCount(); ++i) {
      std::string name = Trim(local.xxGetFile(i)->Name());
      if (!name.empty() && !server.Exists(name)) platform::RemoveFile(local.xxGetFileName(i));
    }
  }

  for (int32_t i = 0; i < server.FileCount(); ++i) {
    const TFileInfo* file = server.xxGetFile(i);
    std::string name = Trim(file->Name());
    if (name.empty()) continue;
    int32_t mine = local.FileIndex(name);
    bool fetch = zForce || mine < 0 || local.xxGetFile(mine)->Size() != file->Size();
    if (!fetch) continue;
    try {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      zComms->xxXMLdownload(zIP, zPort, zSFT, file->Name(), zLF);
    } catch (...) {
      // This file only: the others are still fetched.
    }
  }
}
