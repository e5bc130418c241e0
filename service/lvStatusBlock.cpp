/*
 * Reads and writes the shared status block through short-lived mapped views. Each access maps the
 * block, copies or sets bytes at TStatusBlock's field offsets, and unmaps it again. Open or Create
 * binds the link first; after that, Read, Write and the one-field setters work on it. The text
 * helpers convert between UTF-8 and the block's fixed UTF-16 field.
 */
#include "service/lvStatusBlock.h"

#include <cstring>

#include "common/lcExceptions.h"
#include "common/lcUnicode.h"
#include "platform/PlatformErrors.h"
#include "service/lvOSError.h"

namespace {

// A mapped view of the block for one access.
class TBlockView {
 public:
  // A failed mapping raises here, so Bytes never hands out a null view.
  TBlockView(platform::TSharedBlock& block, bool write) : zBlock(block), zView(block.MapView(write)) {
    if (!zView) RaiseOSError("MapViewOfFile");
  }
  ~TBlockView() { zBlock.UnmapView(zView); }
  TBlockView(const TBlockView&) = delete;
  TBlockView& operator=(const TBlockView&) = delete;
  unsigned char* Bytes() { return static_cast<unsigned char*>(zView); }

 private:
  platform::TSharedBlock& zBlock;
  void* zView;
};

}  // namespace

void TStatusBlock::SetStatusText(const std::string& utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  // Caps the copy at 1024 units so the terminator still fits. A 2000-unit text keeps units 0 to
  // 1023 and gets U+0000 at index 1024.
  size_t n = std::min<size_t>(u.size(), 1024);
  std::memcpy(StatusText, u.data(), n * sizeof(char16_t));
  StatusText[n] = u'\0';
}

std::string TStatusBlock::StatusTextUtf8() const {
  size_t n = 0;
  while (n < 1025 && StatusText[n] != u'\0') ++n;
  return Utf16ToUtf8(std::u16string_view(StatusText, n));
}

bool TStatusBlockLink::Open() {
  switch (platform::TSharedBlock::Open(kStatusBlockName, sizeof(TStatusBlock), zBlock)) {
    case platform::TSharedBlock::TOpenResult::Opened:
      return true;
    case platform::TSharedBlock::TOpenResult::NotFound:
      return false;
    case platform::TSharedBlock::TOpenResult::Failed:
      break;
  }
  RaiseOSError("OpenFileMapping");
}

void TStatusBlockLink::Create(const std::string& backingFile) {
  std::string failedCall;
  auto block = platform::TSharedBlock::Create(kStatusBlockName, sizeof(TStatusBlock), backingFile, failedCall);
  // A CreateFileMapping failure whose last OS error means the name already exists points to a
  // running engine, so it gets the plain message instead of an OS error.
  if (!block && failedCall == "CreateFileMapping" && platform::TSharedBlock::AlreadyExists(platform::LastOSError()))
    throw ELVException("Cannot start, instance already running");
  if (!block) RaiseOSError(failedCall);
  zBlock = std::move(*block);
}

void TStatusBlockLink::Close() { zBlock.Close(); }

TStatusBlock TStatusBlockLink::Read() {
  TBlockView view(zBlock, false);
  TStatusBlock image;
  std::memcpy(&image, view.Bytes(), sizeof image);
  return image;
}

void TStatusBlockLink::Write(const TStatusBlock& image) {
  TBlockView view(zBlock, true);
  std::memcpy(view.Bytes(), &image, sizeof image);
}

void TStatusBlockLink::WriteIdentity(const TStatusBlock& image) {
  TBlockView view(zBlock, true);
  // Two separate copies, at offsets 4 and 8, leave bytes 0 to 3 and Reserved2 untouched.
  std::memcpy(view.Bytes() + offsetof(TStatusBlock, ProcessId), &image.ProcessId, sizeof image.ProcessId);
  std::memcpy(view.Bytes() + offsetof(TStatusBlock, StatusText), image.StatusText, sizeof image.StatusText);
}

bool TStatusBlockLink::StopRequested() noexcept {
  // Maps without TBlockView because TBlockView raises on a failed mapping, which a noexcept method
  // must not do.
  void* view = zBlock.MapView(false);
  if (!view) return false;
  const bool stop = static_cast<const unsigned char*>(view)[offsetof(TStatusBlock, Stop)] != 0;
  zBlock.UnmapView(view);
  return stop;
}

void TStatusBlockLink::WriteStatusText(const TStatusBlock& image) {
  TBlockView view(zBlock, true);
  std::memcpy(view.Bytes() + offsetof(TStatusBlock, StatusText), image.StatusText, sizeof image.StatusText);
}

// Flags are single bytes written whole: the block has no lock.
void TStatusBlockLink::SetStop() {
  TBlockView view(zBlock, true);
  view.Bytes()[offsetof(TStatusBlock, Stop)] = 1;
}

void TStatusBlockLink::SetPaused(bool paused) {
  TBlockView view(zBlock, true);
  view.Bytes()[offsetof(TStatusBlock, Paused)] = paused ? 1 : 0;
}

void TStatusBlockLink::AddReset() {
  TBlockView view(zBlock, true);
  // A single byte, so the count wraps from 255 to 0.
  unsigned char& c = view.Bytes()[offsetof(TStatusBlock, ResetCount)];
  c = static_cast<unsigned char>(c + 1);
}
