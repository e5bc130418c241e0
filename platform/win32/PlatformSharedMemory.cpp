#include "platform/PlatformSharedMemory.h"

#include "platform/win32/WinHeaders.h"

#include <aclapi.h>

namespace platform {

using win32::THandle;
using win32::Widen;

struct TSharedBlock::TState {
  THandle File;
  THandle Mapping;
  size_t Size = 0;
};

namespace {

// An engine running as a service lives in session 0 and a console controller in another
// session, where an unprefixed name is private to the session: the block is made in the
// Global namespace, and under the plain name only where the creator lacks the right to
// create global objects. Controllers look in both, Global first.
std::wstring GlobalName(const std::string& name) { return L"Global\\" + Widen(name); }

bool NotFound(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_INVALID_NAME; }

// A descriptor with a null access list: any account may open the block.
struct TOpenToAll {
  SECURITY_DESCRIPTOR Descriptor;
  SECURITY_ATTRIBUTES Attributes;
  TOpenToAll() {
    InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&Descriptor, TRUE, nullptr, FALSE);
    Attributes.nLength = sizeof Attributes;
    Attributes.lpSecurityDescriptor = &Descriptor;
    Attributes.bInheritHandle = TRUE;
  }
};

}  // namespace

TSharedBlock::TSharedBlock() : zState(std::make_unique<TState>()) {}
TSharedBlock::TSharedBlock(TSharedBlock&&) noexcept = default;
TSharedBlock& TSharedBlock::operator=(TSharedBlock&& o) noexcept {
  if (this != &o) {
    Close();
    zState = std::move(o.zState);
    o.zState = std::make_unique<TState>();
  }
  return *this;
}
TSharedBlock::~TSharedBlock() { Close(); }

bool TSharedBlock::IsOpen() const { return zState && zState->Mapping.valid(); }
size_t TSharedBlock::Size() const { return zState ? zState->Size : 0; }

void TSharedBlock::Close() {
  if (!zState) return;
  zState->Mapping.reset();
  zState->File.reset();  // deleted on close when it backs the block
}

std::optional<TSharedBlock> TSharedBlock::Create(const std::string& name, size_t size, const std::string& backingFile,
                                                 std::string& failedCall) {
  TOpenToAll sa;
  TSharedBlock block;
  TState& s = *block.zState;
  s.Size = size;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!backingFile.empty()) {
    failedCall = "CreateFile";
    s.File.reset(CreateFileW(Widen(backingFile).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa.Attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!s.File) return std::nullopt;
    file = s.File.get();
  }
  failedCall = "CreateFileMapping";
  const DWORD high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32), low = static_cast<DWORD>(size);
  // A success does not reset the last error, and a name that exists already is a success too.
  SetLastError(ERROR_SUCCESS);
  HANDLE h = CreateFileMappingW(file, &sa.Attributes, PAGE_READWRITE, high, low, GlobalName(name).c_str());
  if (!h && GetLastError() == ERROR_ACCESS_DENIED) {
    SetLastError(ERROR_SUCCESS);
    h = CreateFileMappingW(file, &sa.Attributes, PAGE_READWRITE, high, low, Widen(name).c_str());
  }
  if (!h) return std::nullopt;
  s.Mapping.reset(h);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another engine made it between our look and this call: its block is not ours to share.
    s.Mapping.reset();
    SetLastError(ERROR_ALREADY_EXISTS);
    return std::nullopt;
  }
  return block;
}

bool TSharedBlock::AlreadyExists(uint32_t osError) { return osError == ERROR_ALREADY_EXISTS; }

TSharedBlock::TOpenResult TSharedBlock::Open(const std::string& name, size_t size, TSharedBlock& block) {
  HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, GlobalName(name).c_str());
  if (!h && NotFound(GetLastError())) h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Widen(name).c_str());
  if (!h) {
    DWORD e = GetLastError();
    return NotFound(e) ? TOpenResult::NotFound : TOpenResult::Failed;
  }
  block.Close();
  block.zState->Mapping.reset(h);
  block.zState->Size = size;
  return TOpenResult::Opened;
}

void* TSharedBlock::MapView(bool write) {
  if (!IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return MapViewOfFile(zState->Mapping.get(), write ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, zState->Size);
}

void TSharedBlock::UnmapView(void* view) {
  if (view) UnmapViewOfFile(view);
}

namespace {

bool LookUp(const std::wstring& machine, PSID sid, TSharedBlock::TAccount& account) {
  if (!sid) {  // an object made without a security descriptor has no owner to name
    SetLastError(ERROR_INVALID_SID);
    return false;
  }
  wchar_t name[512], domain[512];
  DWORD nameSize = 512, domainSize = 512;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidW(machine.empty() ? nullptr : machine.c_str(), sid, name, &nameSize, domain, &domainSize, &use))
    return false;
  account.Kind = static_cast<uint32_t>(use);
  account.Name = win32::Narrow(name);
  account.Domain = win32::Narrow(domain);
  return true;
}

}  // namespace

bool TSharedBlock::OwnerAndGroup(const std::string& machine, TAccount& owner, TAccount& group,
                                 std::string& failedCall) {
  // The security library is loaded for the report alone, and its entry found by name.
  failedCall = "LoadLibrary";
  win32::TModule advapi(LoadLibraryW(L"ADVAPI32.DLL"));
  if (!advapi) return false;
  failedCall = "GetSecurityInfoProc";
  using TGetSecurityInfo =
      DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*);
  auto getSecurityInfo =
      reinterpret_cast<TGetSecurityInfo>(reinterpret_cast<void*>(GetProcAddress(advapi.get(), "GetSecurityInfo")));
  if (!getSecurityInfo) return false;
  PSID ownerSid = nullptr, groupSid = nullptr;
  win32::TLocalMemory descriptor;
  // Owner and group are all the report shows. Asking for the system access list too would need
  // SeSecurityPrivilege, which a process does not normally hold, and so would always fail (5).
  DWORD r = getSecurityInfo(zState->Mapping.get(), SE_KERNEL_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &ownerSid, &groupSid, nullptr,
                            nullptr, descriptor.out());
  if (r != ERROR_SUCCESS) {
    SetLastError(r);
    return false;
  }
  failedCall = "LookupAccountSid";
  const std::wstring m = Widen(machine);
  return LookUp(m, ownerSid, owner) && LookUp(m, groupSid, group);
}

}  // namespace platform
