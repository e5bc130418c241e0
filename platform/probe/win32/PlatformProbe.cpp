/*
 * Answers the same questions on Windows by routes apart from the product's: the shared block is
 * opened by name, its owner and group SIDs are read from its security descriptor and turned into
 * names, and the current user comes from GetUserNameW. The notify listener, the stop signal and
 * giving a file away exist only on Linux, so here they report failure or nothing.
 */
#include "platform/probe/PlatformProbe.h"

#include "platform/win32/WinHeaders.h"

#include <vector>

namespace probe {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

bool LookUp(PSID sid, TAccount& account, std::string& error) {
  wchar_t name[512], domain[512];
  DWORD n = 512, d = 512;
  SID_NAME_USE use;
  // Both buffers hold 512 characters and the counts say so; a null SID, as a descriptor without an
  // owner or group gives, fails here with the look-up's error.
  if (!sid || !LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use)) {
    error = "LookupAccountSidW: " + std::to_string(GetLastError());
    return false;
  }
  account = {static_cast<uint32_t>(use), Narrow(name), Narrow(domain)};
  return true;
}

}  // namespace

bool BlockOwnerAndGroup(const std::string& blockName, TAccount& owner, TAccount& group, std::string& error) {
  // The engine makes its block in the Global namespace where it may, else under the plain name.
  HANDLE h = OpenFileMappingW(READ_CONTROL, FALSE, (L"Global\\" + Widen(blockName)).c_str());
  if (!h) h = OpenFileMappingW(READ_CONTROL, FALSE, Widen(blockName).c_str());
  if (!h) {
    error = "OpenFileMappingW: " + std::to_string(GetLastError());
    return false;
  }
  platform::win32::THandle mapping(h);
  DWORD needed = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  // This first call only learns the descriptor's size; a vector of at least one byte keeps data()
  // non-null if it reports none.
  GetKernelObjectSecurity(mapping.get(), what, nullptr, 0, &needed);
  std::vector<unsigned char> sd(needed ? needed : 1);
  if (!GetKernelObjectSecurity(mapping.get(), what, sd.data(), needed, &needed)) {
    error = "GetKernelObjectSecurity: " + std::to_string(GetLastError());
    return false;
  }
  PSID ownerSid = nullptr, groupSid = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(sd.data(), &ownerSid, &defaulted);
  GetSecurityDescriptorGroup(sd.data(), &groupSid, &defaulted);
  // The group is looked up only when the owner was, so error holds the first failure.
  return LookUp(ownerSid, owner, error) && LookUp(groupSid, group, error);
}

std::string CurrentUserName() {
  wchar_t buf[256];
  DWORD n = 256;
  return GetUserNameW(buf, &n) ? Narrow(buf) : std::string();
}

TNotifyListener::TNotifyListener() = default;
TNotifyListener::~TNotifyListener() = default;
bool TNotifyListener::Open(const std::string&) { return false; }
std::optional<std::string> TNotifyListener::Receive(std::chrono::milliseconds) { return std::nullopt; }

bool SendStopSignal(uint32_t) { return false; }

bool GiveToAccount(const std::string&, const std::string&) { return false; }

}  // namespace probe
