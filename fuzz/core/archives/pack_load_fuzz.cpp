// Reads the input as a pack archive: the first byte picks the CRC mode,
// the rest is the pack. Every entry is then listed, decoded whole and read
// through a handle, decoded or raw. A decoded entry must have exactly its directory size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/Zolimits.h"
#include "core/archives/Zopack.h"
#include "rtl/Forms.h"

namespace {

void ReadThroughHandle(TZoPack& pack, const char* name, uint8_t salt) {
  ZoFILE* f = pack.ZofopenComp(name, salt & 1);
  if (!f) return;
  std::vector<uint8_t> buf(4096);
  pack.Zofseek(f, salt - 128, salt % 3);
  pack.Zofread(buf.data(), 1 + salt % 7, 4096 / (1 + salt % 7), f);
  pack.Zofseek(f, 0, 0);
  while (pack.Zofread(buf.data(), 1, unsigned(buf.size()), f) == buf.size()) {
  }
  const int64_t limit = !f->Stream && f->Method != kPackMethodStored ? f->StoredSize : f->Size;
  if (f->Position < 0 || f->Position > limit) std::abort();
  pack.Zofclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    Application->SetSink([](const TNotifierMessage&) { return int(idOK); });
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  zolimits::TLimits limits;
  limits.EntryBytes = 1 << 20;
  zolimits::TScopedLimits scoped(limits);

  static const TCrcMode kModes[] = {cmNon, cmPackAll, cmEachFile};
  TMemoryStream stream;
  stream.WriteBuffer(data + 1, int64_t(size - 1));
  TZoPack pack(nullptr);
  pack.SetCrcMode(kModes[data[0] % 3]);
  if (!pack.LoadPackStream(&stream)) return 0;

  for (int i = 0; i < pack.GetFileNum(); ++i) {
    char name[kPackFullNameBytes];
    if (!pack.GetFileName(i, name)) std::abort();
    pack.VerifyFileCrc(i);
    const int index = pack.CheckFileName(name);
    if (index < 0 || index > i) std::abort();
    std::unique_ptr<TMemoryStream, TObjectDeleter> m(pack.ZoMakeStream(name));
    if (m) {
      ZoFILE* f = pack.ZofopenComp(name, false);
      if (!f || m->Size() != f->Size) std::abort();
      pack.Zofclose(f);
    }
    ReadThroughHandle(pack, name, uint8_t(i + data[0]));
    TMemoryStream raw;
    pack.ZofopenToStream(&raw, name, false);
  }
  return 0;
}
